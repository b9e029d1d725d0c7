// The successive halving a search decides by: its rungs, survivors and ranking, and the
// modelled search that grows with its trials.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "run/search_halving.h"

using namespace kgsparse;

namespace {

TEST(SearchHalving, RungsSurvivorsAndRanking) {
  EXPECT_EQ(rung_epochs(20, 400), (std::vector<int>{20, 60, 180, 400}));
  EXPECT_EQ(rung_epochs(100, 1000), (std::vector<int>{100, 300, 900, 1000}));
  EXPECT_EQ(rung_epochs(20, 540), (std::vector<int>{20, 60, 180, 540}));
  EXPECT_EQ(rung_epochs(20, 20), (std::vector<int>{20}));
  EXPECT_EQ(rung_epochs(50, 30), (std::vector<int>{30}));
  EXPECT_EQ(rung_sizes(27, 4), (std::vector<int>{27, 9, 3, 1}));
  EXPECT_EQ(rung_sizes(10, 4), (std::vector<int>{10, 3, 1}));
  EXPECT_EQ(rung_sizes(100, 2), (std::vector<int>{100, 33}));
  EXPECT_EQ(rung_sizes(1, 4), (std::vector<int>{1}));
  EXPECT_EQ(survivors(2), 1);
  // Higher first, ties to the lower trial, failed trials last.
  EXPECT_EQ(ranked({{0, 0.5}, {1, NAN}, {2, 0.7}, {3, 0.5}, {4, 0.9}, {5, NAN}}),
            (std::vector<int>{4, 2, 0, 3, 1, 5}));
}

// Within x of the best guard, by figure; the others after them, by figure;
// a guard that is no number is never near.
TEST(SearchHalving, RanksAmongTheTrialsNearTheBestGuard) {
  const std::vector<std::pair<int, double>> figures{{0, 0.50}, {1, 0.90}, {2, 0.70}, {3, 0.60}, {4, NAN}, {5, 0.95}};
  const std::vector<double> guards{0.95, 0.90, 0.94, 0.95, 0.96, NAN};
  struct Case {
    double within;
    std::vector<int> order;
  };
  for (const Case& c : {Case{0.0, {4, 5, 1, 2, 3, 0}},      // only trial 4 (no figure) is at the best
                        Case{0.01, {3, 0, 4, 5, 1, 2}},     // 0.95 counts in, 0.94 not
                        Case{0.02, {2, 3, 0, 4, 5, 1}},     // 0.94 at the edge counts in
                        Case{0.06, {1, 2, 3, 0, 4, 5}},     // all with a guard
                        Case{1.0, {1, 2, 3, 0, 4, 5}}})
    EXPECT_EQ(ranked_within(figures, guards, c.within), c.order) << c.within;
  // Without any guard every trial is far: the plain ranking.
  EXPECT_EQ(ranked_within(figures, std::vector<double>(6, NAN), 0.01), ranked(figures));
}

TEST(SearchHalving, TheModelledSearchGrowsWithItsTrials) {
  const std::vector<int> rungs = rung_epochs(20, 400);
  const TrialCosts c{0.1, 2.0, 0.01, 0.05};
  // One trial: its pre-training, the first rung, then the rest to 400 epochs
  // with a judgement every 20 and three for the evaluation.
  EXPECT_NEAR(modelled_search_seconds({c}, rungs, 20), 2.0 + 20 * 0.01 + 0.05 + 0.1 + 380 * 0.01 + 22 * 0.05 + 0.1,
              1e-12);
  double before = 0;
  for (int n = 1; n <= 30; ++n) {
    const double now = modelled_search_seconds(std::vector<TrialCosts>(n, c), rungs, 20);
    EXPECT_GT(now, before) << n;
    before = now;
  }
}

}  // namespace
