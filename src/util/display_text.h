// Names in text tables meant for a terminal: control characters shown as
// escapes instead of acting on the terminal, and columns padded by the
// characters a name shows rather than by its bytes (UTF-8).
#pragma once

#include <cstddef>
#include <string>

namespace kgsparse {

// text with every control character (C0, DEL and the C1 range of UTF-8)
// written as \xNN, bytes of other characters as they are.
std::string printable(const std::string& text);

// The characters that text shows: its UTF-8 code points (each byte that is
// no continuation byte).
std::size_t display_width(const std::string& text);

// printable(text), then spaces up to width characters (none when longer).
std::string padded(const std::string& text, std::size_t width);

}  // namespace kgsparse
