// Joins texts and whole numbers into one string, for messages.
#pragma once

#include <concepts>
#include <string>
#include <string_view>

namespace quelvar::program {

inline void AppendPart(std::string& text, std::string_view part) {
  text += part;
}
inline void AppendPart(std::string& text, char part) {
  text += part;
}
template <std::integral Integer>
requires(!std::same_as<Integer, char>) void AppendPart(std::string& text, Integer part) {
  text += std::to_string(part);
}

// One string built by appending, so no temporary is copied in front of another.
template <typename... Parts>
std::string Concat(const Parts&... parts) {
  std::string text;
  (AppendPart(text, parts), ...);
  return text;
}

}  // namespace quelvar::program
