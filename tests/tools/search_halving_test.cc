// The successive halving a search decides by: its rungs, survivors and ranking, and the
// modelled search that grows with its trials.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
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

// A trial that the finished trials of a rung surely cut is cut whatever
// the others end with, plainly ranked or near the best guard; and the
// trials that go on are never among them.
TEST(SearchHalving, TrialsSurelyCutAreCutWhateverTheOthersEndWith) {
  std::mt19937 draw(7);
  const double figures[] = {0.2, 0.5, 0.5, 0.8, NAN};
  const double guards[] = {0.90, 0.94, 0.95, 0.95, NAN};
  int seen_cut = 0;
  for (int round = 0; round < 2000; ++round) {
    const int trials = 2 + static_cast<int>(draw() % 12);
    std::vector<TrialStanding> all;
    for (int n = 0; n < trials; ++n) all.push_back({n, figures[draw() % 5], guards[draw() % 5]});
    const bool guarded = draw() % 2 == 0;
    const double within = (draw() % 4) * 0.02;
    std::vector<TrialStanding> finished;
    for (const TrialStanding& t : all)
      if (draw() % 3 != 0) finished.push_back(t);
    const int keep = survivors(trials);
    std::vector<std::pair<int, double>> pairs;
    std::vector<double> guard_of;
    for (const TrialStanding& t : all) pairs.push_back({t.trial, t.figure}), guard_of.push_back(t.guard);
    const std::vector<int> order = guarded ? ranked_within(pairs, guard_of, within) : ranked(pairs);
    for (int n : surely_cut(finished, keep, guarded)) {
      ++seen_cut;
      const auto at = std::find(order.begin(), order.end(), n) - order.begin();
      ASSERT_GE(at, keep) << "round " << round << ": trial " << n << " goes on";
    }
  }
  EXPECT_GT(seen_cut, 1000);  // the rule cuts early often enough to matter
}

TEST(SearchHalving, SurelyAheadByFigureTrialAndGuard) {
  struct Case {
    TrialStanding a, b;
    bool guarded, ahead;
  };
  for (const Case& c : {Case{{0, 0.7, NAN}, {1, 0.5, NAN}, false, true},   // higher figure
                        Case{{1, 0.5, NAN}, {0, 0.5, NAN}, false, false},  // a tie goes to the lower trial
                        Case{{0, 0.5, NAN}, {1, 0.5, NAN}, false, true},
                        Case{{3, 0.1, NAN}, {0, NAN, NAN}, false, true},   // a failed trial ranks last
                        Case{{0, NAN, NAN}, {1, NAN, NAN}, false, true},
                        Case{{0, 0.7, 0.90}, {1, 0.5, 0.95}, true, false},  // b may be near the best, a not
                        Case{{0, 0.7, 0.95}, {1, 0.5, 0.95}, true, true},
                        Case{{0, 0.7, 0.95}, {1, 0.5, NAN}, true, true},    // b is never near
                        Case{{0, 0.7, NAN}, {1, 0.5, 0.90}, true, false},
                        Case{{0, NAN, 0.99}, {1, 0.5, 0.90}, true, false}})
    EXPECT_EQ(surely_ahead(c.a, c.b, c.guarded), c.ahead) << c.a.trial << " " << c.a.figure << " " << c.b.figure;
  EXPECT_TRUE(surely_cut({{0, 0.9, NAN}, {1, 0.5, NAN}}, 2, false).empty());  // no more trials than go on
  EXPECT_EQ(surely_cut({{0, 0.9, NAN}, {1, 0.5, NAN}, {2, 0.7, NAN}}, 1, false), (std::vector<int>{1, 2}));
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
