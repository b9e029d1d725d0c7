// Names in text tables: control characters escaped, columns padded by the
// characters shown.
#include <gtest/gtest.h>

#include "util/display_text.h"

using namespace kgsparse;

namespace {

TEST(DisplayText, ControlCharactersAreEscapedAndOthersKept) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain_name", "plain_name"},
      {"red\x1b[31m", "red\\x1b[31m"},
      {"tab\tand\rreturn", "tab\\x09and\\x0dreturn"},
      {"del\x7f", "del\\x7f"},
      {"c1 \xc2\x9b here", "c1 \\x9b here"},
      {"caf\xc3\xa9 \xe6\x97\xa5", "caf\xc3\xa9 \xe6\x97\xa5"},  // é and a CJK character stay
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(printable(text), shown) << shown;
}

TEST(DisplayText, PaddingCountsCharactersNotBytes) {
  EXPECT_EQ(display_width("caf\xc3\xa9"), 4u);
  EXPECT_EQ(padded("caf\xc3\xa9", 6), "caf\xc3\xa9  ");
  EXPECT_EQ(padded("abc", 6), "abc   ");
  EXPECT_EQ(padded("longer than", 4), "longer than");
  // The escape is what shows, so it is what is counted.
  EXPECT_EQ(padded("a\x1b", 8), "a\\x1b   ");
}

}  // namespace
