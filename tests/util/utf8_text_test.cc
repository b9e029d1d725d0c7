// Well-formed UTF-8 and the JSON literal of any bytes: every byte of no
// character is escaped as the character of its value, so that a name
// that is not UTF-8 leaves the report JSON; characters of every length
// stand as they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/json_text.h"
#include "util/utf8_text.h"

using namespace kgsparse;

namespace {

TEST(Utf8Text, WellFormedSequencesOnlyAndTheirJsonLiterals) {
  struct Case {
    const char* what;
    std::string text;
    bool utf8;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"ASCII", "paris", true, "\"paris\""},
      {"two to four bytes", "caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x8c\x8d", true,
       "\"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x8c\x8d\""},
      {"the last character", "\xf4\x8f\xbf\xbf", true, "\"\xf4\x8f\xbf\xbf\""},
      {"Latin-1", "caf\xe9", false, "\"caf\\u00e9\""},
      {"a continuation byte alone", "\x80x", false, "\"\\u0080x\""},
      {"an overlong slash", "\xc0\xaf", false, "\"\\u00c0\\u00af\""},
      {"an overlong three-byte form", "\xe0\x80\xaf", false, "\"\\u00e0\\u0080\\u00af\""},
      {"a surrogate", "\xed\xa0\x80", false, "\"\\u00ed\\u00a0\\u0080\""},
      {"past U+10FFFF", "\xf4\x90\x80\x80", false, "\"\\u00f4\\u0090\\u0080\\u0080\""},
      {"cut at the end", "a\xe6\x97", false, "\"a\\u00e6\\u0097\""},
      {"quotes and controls", "a\"b\\\n", true, "\"a\\\"b\\\\\\u000a\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_utf8(c.text), c.utf8) << c.what;
    EXPECT_EQ(json_quoted(c.text), c.json) << c.what;
  }
  EXPECT_EQ(utf8_length_at("\xf0\x9f\x8c\x8d", 0), 4u);
  EXPECT_EQ(utf8_length_at("a\xc3\xa9", 1), 2u);
  EXPECT_EQ(utf8_length_at("\xc3", 0), 0u);
}

}  // namespace
