// The space a search draws from: its text format, every option of the task spaces set and
// read back, and draws that depend on the seed, the trial and the attempt alone.
#include <gtest/gtest.h>

#include <set>

#include "run/search_space.h"
#include "util/error.h"

using namespace kgsparse;

namespace {

// The text mixes a comment line, a blank line, a trailing comment and an indented option, so the
// four dimensions below also show that none of these adds or hides an entry.
TEST(SearchSpace, ReadsTheTextFormatAndNamesTheLineOfAFault) {
  const SearchSpace space = parse_search_space(
      "# a space\n\nmargin 2 4 6   # margins\n  rate 0.0003 0.001\nmethod unif bern\ninit-norm sphere\n", "s.txt");
  // Fatal on a mismatch, because the checks below index as far as space[3].
  ASSERT_EQ(space.size(), 4u);
  EXPECT_EQ(space[0].name, "margin");
  EXPECT_EQ(space[0].values, (std::vector<std::string>{"2", "4", "6"}));
  // Values are compared as text, so 0.0003 must keep the spelling it has in the file.
  EXPECT_EQ(space[1].values, (std::vector<std::string>{"0.0003", "0.001"}));
  EXPECT_EQ(space[3].values, (std::vector<std::string>{"sphere"}));
  // The text the search keeps reads back to the same space.
  const SearchSpace again = parse_search_space(search_space_text(space), "again");
  // Equal sizes must hold before the loop, which uses one index for both spaces.
  ASSERT_EQ(again.size(), space.size());
  for (std::size_t d = 0; d < space.size(); ++d) EXPECT_EQ(again[d].values, space[d].values);

  struct Bad {
    const char* text;
    const char* said;
  };
  for (const Bad& b : {Bad{"margin 2\nepochs 4\n", "s.txt:2: epochs is no option a search may set"},
                       Bad{"margin 2\nmargin 3\n", "s.txt:2: margin stands in the space twice"},
                       Bad{"margin -1\n", "s.txt:1: margin -1: the value is not a whole number from 0"},
                       Bad{"margin 2.5\n", "s.txt:1: margin 2.5: the value is not a whole number"},
                       Bad{"rate 0\n", "s.txt:1: rate 0: the value is not a number above 0"},
                       Bad{"method 2\n", "s.txt:1: method 2: the value is not unif or bern"},
                       Bad{"size 10 20 10\n", "s.txt:1: size 10: the value stands twice"},
                       Bad{"\n\nsize\n", "s.txt:3: size has no values to draw from"},
                       Bad{"# nothing\n", "s.txt: the search space names no option"}}) {
    try {
      parse_search_space(b.text, "s.txt");
      // Reached only when the parser accepts the faulty text; the message then shows which text it
      // was.
      ADD_FAILURE() << b.text;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(b.said), std::string::npos) << e.what();
    }
  }
}

TEST(SearchSpace, EveryOptionOfTheTaskSpacesIsSetAndReadBack) {
  for (Task task : {Task::link_prediction, Task::classification}) {
    const SearchSpace space = default_search_space(task);
    // Every value the space lists is one the text format takes.
    parse_search_space(search_space_text(space), "task space");
    for (const SearchDimension& d : space)
      for (const std::string& v : d.values) {
        // Fresh options for each value, so that a setting applied earlier cannot stand in for one
        // that was not set.
        PipelineOptions o;
        apply_setting(o, d.name, v);
        // The comparison is exact text: a value listed in a spelling other than the one setting_of
        // returns fails here, even if the number is the same.
        EXPECT_EQ(setting_of(o, d.name), v) << d.name;
      }
  }
}

TEST(SearchSpace, DrawsDependOnSeedTrialAndAttemptAlone) {
  const SearchSpace space = default_search_space(Task::link_prediction);
  EXPECT_EQ(draw_settings(space, 1, 5, 0), draw_settings(space, 1, 5, 0));
  // Holds each distinct draw once, so its size tells how many of the 40 trials differ.
  std::set<TrialSettings> seen;
  int differ_by_seed = 0;
  for (int trial = 1; trial <= 40; ++trial) {
    const TrialSettings s = draw_settings(space, 1, trial, 0);
    seen.insert(s);
    // The comparison adds 1 when seed 2 gives this trial other settings than seed 1, and 0
    // otherwise.
    differ_by_seed += s != draw_settings(space, 2, trial, 0);
    ASSERT_EQ(s.size(), space.size());
    // A draw has one entry per dimension, in the order of the space, and its value comes from that
    // dimension's own list.
    for (std::size_t d = 0; d < space.size(); ++d) {
      EXPECT_EQ(s[d].first, space[d].name);
      EXPECT_NE(std::find(space[d].values.begin(), space[d].values.end(), s[d].second), space[d].values.end());
    }
  }
  // Two trials may draw the same settings by chance, so up to four repeats among the 40 are let
  // pass.
  EXPECT_GT(seen.size(), 35u);
  EXPECT_GT(differ_by_seed, 35);
  EXPECT_NE(draw_settings(space, 1, 5, 0), draw_settings(space, 1, 5, 1));
  // Each value of a dimension turns up.
  std::set<std::string> margins;
  // Index 1 picks the same dimension here and in the size check below, so the two must change
  // together.
  for (int trial = 0; trial < 200; ++trial) margins.insert(draw_settings(space, 7, trial, 0)[1].second);
  EXPECT_EQ(margins.size(), space[1].values.size());
}

// A partitioned trainer draws no own-entity negatives and starts its
// matrices as the identity: a partitioned search's space holds
// self-negatives and init-symmetric at 0 only, or not at all; a space file
// that asks for more is refused by name.
TEST(SearchSpace, APartitionedSearchDrawsNothingThePartitionedTrainerRefuses) {
  const SearchSpace task = partitioned_search_space(default_search_space(Task::link_prediction), "");
  const auto held = [](const std::string& name) { return name == "self-negatives" || name == "init-symmetric"; };
  int found = 0;
  for (const SearchDimension& d : task)
    if (held(d.name)) {
      EXPECT_EQ(d.values, (std::vector<std::string>{"0"})) << d.name;
      ++found;
    }
  // Without this count the loop above would pass unnoticed if the space held neither option.
  EXPECT_EQ(found, 2);
  for (int trial = 0; trial < 50; ++trial)
    for (const auto& [name, value] : draw_settings(task, 7, trial, 0))
      if (held(name)) {
        EXPECT_EQ(value, "0") << name << ", trial " << trial;
      }
  // The two options are narrowed to one value, not removed, so the number of dimensions stays the
  // same.
  EXPECT_EQ(task.size(), default_search_space(Task::link_prediction).size());

  // Neither option lists 0 here, so nothing is left to draw for them and both dimensions go,
  // leaving margin alone.
  const SearchSpace without = partitioned_search_space(
      parse_search_space("margin 2 4\nself-negatives 0.1 0.3\ninit-symmetric 0.5\n", "s"), "");
  ASSERT_EQ(without.size(), 1u);
  EXPECT_EQ(without[0].name, "margin");
  // Listing 0 beside another value does not save the line: in "0 0.2" the message names 0.2, the
  // value that cannot be run.
  for (const auto& [text, said] : {std::pair<const char*, const char*>{"margin 2\nself-negatives 0 0.2\n",
                                                                        "s.txt: self-negatives 0.2: a partitioned run"},
                                   {"init-symmetric 0 0.1\n", "s.txt: init-symmetric 0.1: a partitioned run"}}) {
    try {
      partitioned_search_space(parse_search_space(text, "s.txt"), "s.txt");
      ADD_FAILURE() << text;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(said), std::string::npos) << e.what();
    }
  }
  // A file that lists only 0 for both options is accepted, and all three of its dimensions stay.
  EXPECT_EQ(
      partitioned_search_space(parse_search_space("self-negatives 0\nmargin 2\ninit-symmetric 0\n", "s"), "s").size(),
      3u);
}

}  // namespace
