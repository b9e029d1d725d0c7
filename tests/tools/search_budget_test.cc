// kgsparse-run --search's budget: a number of trials or a time, and what is
// refused; the cost model's count of the matrix entries a trial trains.
#include <gtest/gtest.h>

#include "patterns/pattern_maker.h"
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

// The cost model counts the matrix entries a trial trains as the pattern
// maker keeps them: per relation and side, by its linked entities.
TEST(SearchBudget, TheModelledMatricesKeepThePatternMakersEntries) {
  // Relation 0 links 12 heads to 3 tails, relation 1 a few entities both
  // ways, relation 2 a single pair.
  std::vector<IdTriple> train;
  for (int h = 0; h < 12; ++h) train.push_back({h, 0, 12 + h % 3, 1});
  for (int n = 0; n < 5; ++n) train.push_back({n, 1, (n + 1) % 5, 1});
  train.push_back({3, 2, 4, 1});
  GraphShape g;
  g.triples = static_cast<long>(train.size());
  g.relations = 3;
  g.stats = relation_stats(train, 3);
  for (const int size : {4, 10, 50})
    for (const double theta_min : {0.3, 0.7}) {
      PatternOptions o;
      o.size = size;
      o.theta_min = theta_min;
      const std::vector<std::vector<SideDegree>> degrees = pattern_degrees(train, 3, o);
      double kept = 0;
      for (const IdTriple& t : train)
        for (const SideDegree& side : degrees[static_cast<std::size_t>(t.relation)])
          for (int row : side.row_sizes) kept += row / 2.0;
      TrialWork w;
      w.size = size;
      w.theta_min = theta_min;
      EXPECT_NEAR(matrix_share(g, w), kept / (static_cast<double>(size) * size * train.size()), 1e-12)
          << size << " " << theta_min;
    }
}

// Hard negatives cost the pre-training their candidates' distances, in
// proportion to the candidates beyond the first and to the negatives, and
// the same at any margin, since every candidate is measured; one candidate
// is the plain pre-training.
TEST(SearchBudget, HardNegativesCostTheirCandidatesAtAnyMargin) {
  GraphShape g;
  g.entities = 14541;
  g.relations = 237;
  g.triples = 272115;
  auto seconds = [&](int candidates, int negatives, double margin) {
    TrialWork w;
    w.init_hard_negatives = candidates;
    w.init_negatives = negatives;
    w.init_margin = margin;
    return pretraining_seconds(g, w);
  };
  EXPECT_EQ(seconds(1, 10, 4), pretraining_seconds(g, [] {
              TrialWork w;
              w.init_negatives = 10;
              return w;
            }()));
  const double three = seconds(3, 10, 4) - seconds(1, 10, 4);
  EXPECT_GT(three, 0);
  EXPECT_NEAR(seconds(5, 10, 4) - seconds(1, 10, 4), 2 * three, 1e-9 * three);
  EXPECT_NEAR(seconds(3, 5, 4) - seconds(1, 5, 4), three / 2, 1e-9 * three);
  EXPECT_NEAR(seconds(3, 10, 8) - seconds(1, 10, 8), three, 1e-9 * three);
}

}  // namespace
