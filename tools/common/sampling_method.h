// The trainer's sampling method (which side of a triple a negative
// replaces) and its words, in one place: the trainer numbers it 0 and 1,
// the tools and the file names write "unif" and "bern".
#pragma once

#include <string>
#include <vector>

namespace kgsparse {

enum class Method { unif = 0, bern = 1 };

// "unif" or "bern"; method is the trainer's number (any number but 0 is bern).
inline const char* method_word(int method) { return method == 0 ? "unif" : "bern"; }
inline const char* method_word(Method method) { return method_word(static_cast<int>(method)); }
// The trainer's number of a word; the trainer's spelling ("0", "1") is read
// too, and any other word is unif.
inline int method_number(const std::string& word) { return word == "bern" || word == "1" ? 1 : 0; }

// The words of a tool's --method, the default first: "bern", "unif".
inline const std::vector<std::string>& method_words() {
  static const std::vector<std::string> words{method_word(Method::bern), method_word(Method::unif)};
  return words;
}

}  // namespace kgsparse
