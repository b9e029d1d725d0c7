#include "util/json_text.h"

#include <cstdio>

#include "util/utf8_text.h"

namespace kgsparse {

std::string json_quoted(const std::string& s) {
  std::string out = "\"";
  for (std::size_t at = 0; at < s.size(); ++at) {
    const unsigned char c = static_cast<unsigned char>(s[at]);
    if (c >= 0x80) {
      // A byte of no UTF-8 character stands as the character of its value
      // (as in Latin-1), so that the text stays JSON.
      const std::size_t length = utf8_length_at(s, at);
      if (length == 0) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", c);
        out += escape;
      } else {
        out.append(s, at, length);
        at += length - 1;
      }
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace kgsparse
