/*
 * Prepares text for terminal columns. Control characters are escaped first and the width is
 * counted on the result, so padding allows for the four characters of each escape.
 */
#include "util/display_text.h"

#include <cstdio>

namespace kgsparse {

std::string printable(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // U+0080 to U+009F are 0xc2 and a second byte equal to the code point: c2 9b becomes \x9b, and
    // the ++i below consumes that second byte.
    const bool c1 = c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9f;
    if (c < 0x20 || c == 0x7f || c1) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", c1 ? static_cast<unsigned char>(text[++i]) : c);
      shown += escape;
    } else {
      shown += text[i];
    }
  }
  return shown;
}

std::size_t display_width(const std::string& text) {
  std::size_t width = 0;
  // Continuation bytes have the form 10xxxxxx, so c3 a9 counts once.
  for (char c : text) width += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  return width;
}

std::string padded(const std::string& text, std::size_t width) {
  std::string shown = printable(text);
  const std::size_t has = display_width(shown);
  if (has < width) shown.append(width - has, ' ');
  return shown;
}

}  // namespace kgsparse
