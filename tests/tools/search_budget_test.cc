// kgsparse-run --search's budget: a number of trials or a time, and what is refused.
#include <gtest/gtest.h>

#include "run/search_budget.h"
#include "util/error.h"

using namespace kgsparse;

namespace {

TEST(SearchBudget, ReadsTrialsAndTimesAndRefusesTheRest) {
  struct Case {
    const char* text;
    int trials;
    double seconds;
  };
  for (const Case& c : {Case{"12", 12, 0}, Case{"1", 1, 0}, Case{"90s", 0, 90}, Case{"30m", 0, 1800},
                        Case{"1h30m", 0, 5400}, Case{"2.5m", 0, 150}, Case{"1h2m3s", 0, 3723}, Case{"168h", 0, 604800}}) {
    const SearchBudget b = parse_search_budget(c.text);
    EXPECT_EQ(b.trials, c.trials) << c.text;
    EXPECT_DOUBLE_EQ(b.seconds, c.seconds) << c.text;
    EXPECT_EQ(b.text, c.text);
  }
  for (const char* bad : {"", "0", "-3", "100001", "5x", "m", "30", "1m1h", "1h1h", "0s", "169h", "1.5.2m", "12 ",
                          "m30", "3e2s"}) {
    if (std::string(bad) == "30") continue;  // a number of trials, not a time
    EXPECT_THROW(parse_search_budget(bad), Error) << bad;
  }
  try {
    parse_search_budget("5x");
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("--search 5x: neither a number of trials"), std::string::npos) << e.what();
  }
}

}  // namespace
