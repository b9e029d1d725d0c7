// printf-style text into a std::string, whatever its length.
#pragma once

#include <cstdio>
#include <string>

namespace kgsparse {

// The text std::snprintf(f, values...) writes, whole.
template <class... Values>
std::string format_text(const char* f, Values... values) {
  char small[256];
  const int n = std::snprintf(small, sizeof small, f, values...);
  if (n < 0) return std::string();
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), f, values...);
  text.resize(static_cast<std::size_t>(n));
  return text;
}

}  // namespace kgsparse
