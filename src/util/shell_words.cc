/*
 * Joins the arguments with single spaces, single-quoting a word that is empty or holds a character
 * outside a fixed plain list.
 */
#include "util/shell_words.h"

namespace kgsparse {

std::string shell_words(int argc, char** argv) {
  std::string command;
  for (int a = 0; a < argc; ++a) {
    std::string word = argv[a];
    const bool plain = !word.empty() && word.find_first_not_of(
                                            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./=:+,") ==
                                            std::string::npos;
    if (!plain) {
      std::string quoted = "'";
      // A quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
      // opens them again: it's becomes 'it'\''s'.
      for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
      word = quoted + "'";
    }
    command += (a > 0 ? " " : "") + word;
  }
  return command;
}

}  // namespace kgsparse
