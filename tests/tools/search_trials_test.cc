// The command lines of a search's trials.
#include <gtest/gtest.h>

#include "run/search_trials.h"

using namespace kgsparse;

namespace {

TEST(SearchTrials, WithoutOptionsDropsEachWithItsValue) {
  const std::vector<std::string> words{"--input", "raw",        "--search=5m", "--output", "run",     "--header",
                                       "--size",  "16",         "--search",    "12",       "--epochs=9"};
  EXPECT_EQ(without_options(words, {"--search", "--output", "--epochs"}),
            (std::vector<std::string>{"--input", "raw", "--header", "--size", "16"}));
  EXPECT_EQ(trial_folder("out/search", 7), "out/search/trial-007");
}

}  // namespace
