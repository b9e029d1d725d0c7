// Successive halving: every trial trains a first stretch of epochs and is
// judged on the validation split; the best third goes on to three times
// the epochs, and so on, until one is left or the last rung reaches the
// run's epochs. The decisions depend on the validation figures alone, a
// tie going to the lower trial number.
#pragma once

#include <utility>
#include <vector>

namespace kgsparse {

inline constexpr int kHalvingFactor = 3;

// The epochs every rung trains to: base, base * 3, ... while below last,
// then last.
std::vector<int> rung_epochs(int base, int last);

// How many of entrants go on to the next rung: a third, at least one.
int survivors(int entrants);

// The trials of (trial, figure), best first: higher figures first, a figure
// that is no number last, ties by trial number.
std::vector<int> ranked(const std::vector<std::pair<int, double>>& figures);

// The trials of (trial, figure, guard), best first, when the figure ranks
// only among trials whose guard (their validation Hits@10) is within
// within of the best guard: those first, as ranked() orders them, then the
// others (a guard that is no number among them) the same way.
std::vector<int> ranked_within(const std::vector<std::pair<int, double>>& figures, const std::vector<double>& guards,
                               double within);

// A trial of a rung as the ranking sees it: its number, its figure and its
// guard (its validation Hits@10, read only when the ranking is guarded); a
// figure or guard that is no number is NaN.
struct TrialStanding {
  int trial = 0;
  double figure = 0;
  double guard = 0;
};

// Whether a ranks ahead of b whatever the other trials of the rung: by
// ranked(), and under a guard also at least as high a guard, so that
// ranked_within() puts a first for any within and any best guard.
bool surely_ahead(const TrialStanding& a, const TrialStanding& b, bool guarded);

// The trials of standings that the rung cuts however the trials still
// running end: those with at least keep others surely ahead of them. A
// search may drop their files before the rung's end.
std::vector<int> surely_cut(const std::vector<TrialStanding>& standings, int keep, bool guarded);

// How many trials each rung of a search of trials holds, until one is left
// or the rungs run out.
std::vector<int> rung_sizes(int trials, int rungs);

// The modelled seconds of what a trial does, for the budget.
struct TrialCosts {
  double start = 0;        // each run of the trial: the processes, the import
  double pretraining = 0;  // once, in its first rung
  double epoch = 0;        // one training epoch
  double judgement = 0;    // one judgement on the validation split
};

// The modelled seconds of a search of these trials over the rungs, and of
// the winner continued to the last rung's epochs with a judgement every
// judge_every epochs: each trial's pre-training and first rung, and the
// later rungs at the trials' mean cost (which of them go on is not known
// before they ran).
double modelled_search_seconds(const std::vector<TrialCosts>& trials, const std::vector<int>& rungs, int judge_every);

}  // namespace kgsparse
