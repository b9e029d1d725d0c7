// A JSON string literal: quotes and backslashes escaped, control characters
// as \u00XX.
#pragma once

#include <string>

namespace kgsparse {

std::string json_quoted(const std::string& s);

}  // namespace kgsparse
