// A JSON string literal: quotes and backslashes escaped, control characters
// as \u00XX, and so each byte that is part of no UTF-8 character, so that
// the literal is JSON whatever the bytes.
#pragma once

#include <string>

namespace kgsparse {

std::string json_quoted(const std::string& s);

}  // namespace kgsparse
