// The tokens of one statement: a fixed store of 101 slots, every index checked.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "engine/tokens.h"

namespace quelvar {

struct Operand {
  double value = 0;
  bool empty = false;
};

struct Token {
  double value = 0;
  std::int16_t kind = 0;
  std::int16_t position = 0;  // where the token began in the normalised line
  // The quadrant code of a two-argument ATAN's quotient travels with its token.
  std::int8_t quadrant = -1;
  bool empty = false;
};

// Slots after the last token in use read as nothing: no kind, the value 0, not empty.
// An index outside the slots is the run-time failure "Out of range": the accessors that
// can meet one say so by returning false, and the callers pass the failure on.
class TokenStore {
 public:
  static constexpr int kSlots = 101;  // indices 0 to 100
  static constexpr std::int8_t kNoQuadrant = -1;

  static constexpr bool IsSlot(int index) { return index >= 0 && index < kSlots; }

  int Count() const { return count_; }
  int Last() const { return count_ - 1; }
  void SetCount(int count) { count_ = count; }

  // Unchecked: for indices the caller knows to lie within the slots.
  Token& operator[](int index) { return tokens_[static_cast<std::size_t>(index)]; }
  const Token& operator[](int index) const { return tokens_[static_cast<std::size_t>(index)]; }

  std::int16_t KindAt(int index) const { return index <= Last() ? (*this)[index].kind : 0; }
  Operand OperandAt(int index) const {
    return index <= Last() ? Operand{(*this)[index].value, (*this)[index].empty} : Operand{};
  }
  std::int8_t QuadrantAt(int index) const {
    return index <= Last() ? (*this)[index].quadrant : kNoQuadrant;
  }

  bool Write(int index, std::int16_t kind, int position, double value = 0, bool empty = false) {
    if (!IsSlot(index)) {
      return false;
    }
    (*this)[index] = Token{value, kind, static_cast<std::int16_t>(position), kNoQuadrant, empty};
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
