/*
 * Works out the decisions of successive halving from plain numbers, with no files or shared state.
 * ranked() gives the basic order and ranked_within() applies it to two groups. surely_ahead()
 * repeats that comparison for one pair, so that surely_cut() can decide before a rung is complete.
 * rung_sizes() applies survivors() rung by rung, and modelled_search_seconds() prices the result.
 */
#include "run/search_halving.h"

#include <algorithm>
#include <cmath>

namespace kgsparse {

// A base below 1 counts as 1, and a base at or above last leaves last as the one rung. Base 10 and
// last 100 give 10, 30, 90, 100.
std::vector<int> rung_epochs(int base, int last) {
  std::vector<int> epochs;
  for (long e = std::max(base, 1); e < last; e *= kHalvingFactor) epochs.push_back(static_cast<int>(e));
  epochs.push_back(last);
  return epochs;
}

int survivors(int entrants) { return std::max(1, entrants / kHalvingFactor); }

std::vector<int> ranked(const std::vector<std::pair<int, double>>& figures) {
  std::vector<std::pair<int, double>> order = figures;
  // NaN is sorted out before the figures are compared: it compares false with every number, which
  // would break the strict weak ordering std::sort requires.
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    const bool a_number = !std::isnan(a.second), b_number = !std::isnan(b.second);
    if (a_number != b_number) return a_number;
    if (a_number && a.second != b.second) return a.second > b.second;
    return a.first < b.first;
  });
  std::vector<int> trials;
  for (const auto& [trial, figure] : order) trials.push_back(trial);
  return trials;
}

// guards[k] belongs to figures[k]. Guards 0.90, 0.89 and 0.80 with within 0.02 put the floor at
// 0.88, so the third trial comes last even with the highest figure. If no guard is a number, all
// land in far and the order is that of ranked().
std::vector<int> ranked_within(const std::vector<std::pair<int, double>>& figures, const std::vector<double>& guards,
                               double within) {
  double best = NAN;
  for (double g : guards)
    if (!std::isnan(g) && (std::isnan(best) || g > best)) best = g;
  // A hair of slack, so that a guard the figures' rounding puts at the edge counts in.
  const double floor = best - within - 1e-12;
  std::vector<std::pair<int, double>> near, far;
  for (std::size_t k = 0; k < figures.size(); ++k)
    (!std::isnan(guards[k]) && guards[k] >= floor ? near : far).push_back(figures[k]);
  std::vector<int> order = ranked(near);
  for (int n : ranked(far)) order.push_back(n);
  return order;
}

bool surely_ahead(const TrialStanding& a, const TrialStanding& b, bool guarded) {
  const bool a_number = !std::isnan(a.figure), b_number = !std::isnan(b.figure);
  bool ahead = false;
  if (a_number != b_number)
    ahead = a_number;
  else if (a_number && a.figure != b.figure)
    ahead = a.figure > b.figure;
  else
    ahead = a.trial < b.trial;
  // A higher figure is not enough under a guard: b could be near the best guard while a is not.
  // With a's guard at least b's, a is near whenever b is.
  if (!ahead || !guarded) return ahead;
  // A guard of b that is no number leaves b among the far ones for good.
  return std::isnan(b.guard) || (!std::isnan(a.guard) && a.guard >= b.guard);
}

std::vector<int> surely_cut(const std::vector<TrialStanding>& standings, int keep, bool guarded) {
  std::vector<int> cut;
  if (static_cast<int>(standings.size()) <= keep) return cut;
  for (const TrialStanding& b : standings) {
    int ahead = 0;
    for (const TrialStanding& a : standings)
      if (ahead < keep && a.trial != b.trial && surely_ahead(a, b, guarded)) ++ahead;
    if (ahead >= keep) cut.push_back(b.trial);
  }
  return cut;
}

// The list may be shorter than rungs: 12 trials over 4 rungs give 12, 4, 1.
std::vector<int> rung_sizes(int trials, int rungs) {
  std::vector<int> sizes{std::max(trials, 1)};
  while (static_cast<int>(sizes.size()) < rungs && sizes.back() > 1) sizes.push_back(survivors(sizes.back()));
  return sizes;
}

double modelled_search_seconds(const std::vector<TrialCosts>& trials, const std::vector<int>& rungs, int judge_every) {
  if (trials.empty()) return 0;
  TrialCosts mean;
  double seconds = 0;
  for (const TrialCosts& c : trials) {
    seconds += c.pretraining + rungs[0] * c.epoch + c.judgement + c.start;
    mean.start += c.start / trials.size();
    mean.epoch += c.epoch / trials.size();
    mean.judgement += c.judgement / trials.size();
  }
  const std::vector<int> sizes = rung_sizes(static_cast<int>(trials.size()), static_cast<int>(rungs.size()));
  // A trial that goes on pays only for the epochs added since the rung before, not for its
  // training from the start.
  for (std::size_t r = 1; r < sizes.size(); ++r)
    seconds += sizes[r] * ((rungs[r] - rungs[r - 1]) * mean.epoch + mean.judgement + mean.start);
  // The winner goes on with its judgements, then the evaluation judges
  // every saved epoch it has not and ranks the best one's test split.
  const int rest = rungs.back() - rungs[sizes.size() - 1];
  // With 12 trials over rungs 10, 30, 90, 200, one is left at 90, so rest is 110; judged every 50
  // epochs, that makes 110 / 50 + 3 = 5 judgements.
  seconds += rest * mean.epoch + (rest / std::max(judge_every, 1) + 3) * mean.judgement + mean.start;
  return seconds;
}

}  // namespace kgsparse
