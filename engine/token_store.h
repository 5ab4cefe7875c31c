// The tokens of one statement: a fixed store of 101 slots, every index checked.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "engine/macro_value.h"
#include "engine/tokens.h"

namespace quelvar {

// A token is a value (a number's, or 0 for the other kinds) with its kind and place. The
// kind and the rest share the value's padding: a token takes 16 bytes.
struct Token : MacroValue {
  std::int16_t kind = 0;
  std::int16_t position = 0;  // where the token began in the normalised line
  // The quadrant of a two-argument ATAN's quotient travels with its token.
  Quadrant quadrant = Quadrant::kNone;
};
static_assert(sizeof(Token) == 16);

// Slots after the last token in use read as nothing: no kind, the value 0, not empty.
// An index outside the slots is the run-time failure "Out of range": the accessors that
// can meet one say so by returning false, and the callers pass the failure on.
class TokenStore {
 public:
  static constexpr int kSlots = 101;  // indices 0 to 100

  static constexpr bool IsSlot(int index) { return index >= 0 && index < kSlots; }

  int Count() const { return count_; }
  int Last() const { return count_ - 1; }
  void SetCount(int count) { count_ = count; }

  // Unchecked: for indices the caller knows to lie within the slots.
  Token& operator[](int index) { return tokens_[static_cast<std::size_t>(index)]; }
  const Token& operator[](int index) const { return tokens_[static_cast<std::size_t>(index)]; }

  std::int16_t KindAt(int index) const { return index <= Last() ? (*this)[index].kind : 0; }
  MacroValue ValueAt(int index) const {
    return index <= Last() ? static_cast<const MacroValue&>((*this)[index]) : MacroValue{};
  }
  Quadrant QuadrantAt(int index) const {
    return index <= Last() ? (*this)[index].quadrant : Quadrant::kNone;
  }

  bool Write(int index, std::int16_t kind, int position, MacroValue value = {}) {
    if (!IsSlot(index)) {
      return false;
    }
    (*this)[index] = Token{value, kind, static_cast<std::int16_t>(position), Quadrant::kNone};
    return true;
  }

  // Shifts the tokens from `index` on one slot up and writes the new one at `index`.
  bool Insert(int index, std::int16_t kind, int position) {
    if (!IsSlot(count_) || !IsSlot(index)) {
      return false;
    }
    if (index < count_) {
      Shift(index, index + 1, count_ - index);
    }
    Write(index, kind, position);
    ++count_;
    return true;
  }

  // Closes the gap of `count` tokens at `from`.
  void Remove(int from, int count) {
    if (from + count <= Last()) {
      Shift(from + count, from, Last() - (from + count) + 1);
    }
    count_ -= count;
  }

  void Move(int from, int to) { (*this)[to] = (*this)[from]; }

 private:
  void Shift(int from, int to, int count) {
    std::memmove(&tokens_[static_cast<std::size_t>(to)], &tokens_[static_cast<std::size_t>(from)],
                 sizeof(Token) * static_cast<std::size_t>(count));
  }

  std::array<Token, kSlots> tokens_{};
  int count_ = 0;
};

}  // namespace quelvar
