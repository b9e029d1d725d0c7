// The text of a file the pipeline reads back: a step's log, a record of the
// run folder; empty (no lines) when the file is missing.
#pragma once

#include <string>
#include <vector>

namespace kgsparse {

std::string text_of(const std::string& path);
std::vector<std::string> lines_of(const std::string& path);

}  // namespace kgsparse
