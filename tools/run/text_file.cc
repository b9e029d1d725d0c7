/*
 * Reads a whole file into one string, or splits that string into lines without their newlines; a
 * last line lacking one still counts.
 */
#include "run/text_file.h"

#include <fstream>
#include <sstream>

namespace kgsparse {

std::string text_of(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines_of(const std::string& path) {
  std::istringstream in(text_of(path));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace kgsparse
