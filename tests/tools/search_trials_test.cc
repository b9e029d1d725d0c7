// The command lines of a search's trials, and the figure a trial stands
// at: the best model the run continuing it would choose.
#include <gtest/gtest.h>

#include <cmath>

#include "run/search_halving.h"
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

TEST(SearchTrials, ATrialIsJudgedOnItsStartVectorsAndEverySavedEpoch) {
  struct Case {
    int epochs;
    TrialJudging judging;
    std::vector<int> models;
  };
  const Case cases[] = {
      {10, {10, 3, 10}, {-1, 9}},
      {30, {10, 3, 10}, {-1, 9, 19, 29}},
      {25, {10, 3, 20}, {-1, 9, 19, 24}},  // the rung ends between saved epochs
      {40, {0, 3, 10}, {39}},              // a trial keeping its last epochs only
  };
  for (const Case& c : cases) EXPECT_EQ(judged_epochs(c.epochs, c.judging), c.models) << c.epochs;
  // Never stopped early, so that every saved epoch is judged.
  EXPECT_GT(trial_patience(400, {20, 3, 20}), 400 / 20);
  EXPECT_EQ(trial_patience(400, {0, 3, 20}), 0);
}

TEST(SearchTrials, ATrialStandsByTheBestModelTheContinuedRunWouldChoose) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, double>> judged;
    TrialJudging judging;
    double figure;
    int epoch;
  };
  const Case cases[] = {
      {"the start vectors best", {{-1, 0.97}, {99, 0.95}, {199, 0.96}}, {100, 3, 100}, 0.97, -1},
      {"a later epoch best", {{-1, 0.5}, {9, 0.6}, {19, 0.7}, {29, 0.65}}, {10, 3, 10}, 0.7, 19},
      {"a tie goes to the first", {{-1, 0.5}, {9, 0.7}, {19, 0.7}}, {10, 3, 10}, 0.7, 9},
      {"the patience stops before a better epoch",
       {{-1, 0.8}, {9, 0.7}, {19, 0.75}, {29, 0.9}},
       {10, 2, 10},
       0.8,
       -1},
      {"no patience: every epoch counts", {{-1, 0.8}, {9, 0.7}, {19, 0.75}, {29, 0.9}}, {10, 0, 10}, 0.9, 29},
      // Judged every 10 epochs, the patience counts judgements of 20: the
      // epochs between count for the best but not for the stop.
      {"the patience counts its own judgements",
       {{-1, 0.8}, {9, 0.85}, {19, 0.7}, {29, 0.6}, {39, 0.75}, {49, 0.95}},
       {10, 2, 20},
       0.85,
       9},
      {"a diverged epoch is never the best", {{-1, 0.4}, {9, NAN}, {19, 0.5}}, {10, 3, 10}, 0.5, 19},
  };
  for (const Case& c : cases) {
    const TrialFigure best = best_judged(c.judged, c.judging);
    EXPECT_EQ(best.figure, c.figure) << c.what;
    EXPECT_EQ(best.epoch, c.epoch) << c.what;
  }
  const TrialFigure none = best_judged({{-1, NAN}, {9, NAN}}, {10, 3, 10});
  EXPECT_TRUE(std::isnan(none.figure));
  EXPECT_EQ(none.epoch, 9);
}

// Trial 0's start vectors are the best model of all; judged by the last
// epoch of the rung alone, trial 1 would go on and win, though the run
// continuing it could never reach what trial 0's run chooses.
TEST(SearchTrials, TheRungsLastEpochAlonePicksTheWrongWinner) {
  const TrialJudging judging{100, 3, 100};
  const std::vector<std::pair<int, double>> defaults{{-1, 0.974}, {99, 0.961}};
  const std::vector<std::pair<int, double>> other{{-1, 0.902}, {99, 0.965}};
  EXPECT_EQ(ranked({{0, defaults.back().second}, {1, other.back().second}}).front(), 1);
  const TrialFigure a = best_judged(defaults, judging), b = best_judged(other, judging);
  EXPECT_EQ(ranked({{0, a.figure}, {1, b.figure}}).front(), 0);
  EXPECT_EQ(a.epoch, -1);
  EXPECT_EQ(b.epoch, 99);
}

}  // namespace
