// Strict number parsing and the stream's default number format, shared by
// the trainer's options and the tools' option parser.
#pragma once

#include <string>

namespace kgsparse {

// A decimal whole number from min to max, the whole text and nothing else.
bool parse_whole(const std::string& text, long long min, long long max, long long& value);

// A finite decimal number, the whole text and nothing else.
bool parse_real(const std::string& text, double& value);

// x as an output stream writes it by default (0.001, 4, 1e-05).
std::string format_double(double x);

}  // namespace kgsparse
