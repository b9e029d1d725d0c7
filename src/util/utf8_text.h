// UTF-8 as names must be: well-formed sequences only (no overlong forms, no
// surrogates, nothing past U+10FFFF), so that a JSON report or a Python
// string can hold every name as it stands.
#pragma once

#include <cstddef>
#include <string_view>

namespace kgsparse {

// The length of the well-formed UTF-8 character at text[at], or 0 when the
// bytes there are none.
std::size_t utf8_length_at(std::string_view text, std::size_t at);

// Whether text is well-formed UTF-8 throughout.
bool is_utf8(std::string_view text);

}  // namespace kgsparse
