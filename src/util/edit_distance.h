// The Levenshtein distance of two words, for naming the option that a
// mistyped one was meant to be.
#pragma once

#include <cstddef>
#include <string>

namespace kgsparse {

std::size_t edit_distance(const std::string& a, const std::string& b);

}  // namespace kgsparse
