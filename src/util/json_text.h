// A JSON string literal: quotes and backslashes escaped, control characters
// as \u00XX.
#pragma once

#include <string>

std::string json_quoted(const std::string& s);
