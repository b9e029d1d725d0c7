// The trials of a search, each a kgsparse-run of its own in a run folder
// of its own (search/trial-NNN), run side by side as processes: a trial
// that stopped continues from its checkpoint as any run does. A trial
// stands at a rung by the best model the run that continues it would
// choose: of its start vectors and every saved epoch judged so far.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "run/run_judgements.h"

namespace kgsparse {

// A program to run, its arguments, and the file of its standard output and
// standard error (empty: those of this process, and its progress line).
struct TrialCommand {
  std::string program;
  std::vector<std::string> args;
  std::string log;
};

// What became of a command: its exit status (128 + the signal that ended
// it) and its wall seconds.
struct TrialOutcome {
  int status = 0;
  double seconds = 0;
};

// Runs the commands, at most at_once at a time, in their order; done(n,
// outcome) is called as each ends. A command never outlives the process
// that started it, and sees no progress descriptor: its progress stays out
// of the search's own line.
std::vector<TrialOutcome> run_side_by_side(const std::vector<TrialCommand>& commands, int at_once,
                                           const std::function<void(std::size_t, const TrialOutcome&)>& done);

// The folder of trial n within the search folder: trial-000, trial-001, ...
std::string trial_folder(const std::string& search, int trial);

// The command-line words without the options of names, each with its value
// ("--name value" or "--name=value").
std::vector<std::string> without_options(const std::vector<std::string>& words, const std::vector<std::string>& names);

// How a trial's run judges its epochs, and how the run that continues the
// winner stops: every (0: only the last epoch of each rung is judged, the
// start vectors not), and that run's patience counted in judgements of
// patience_every epochs (0: it never stops early).
struct TrialJudging {
  int every = 0;
  int patience = 0;
  int patience_every = 0;
};

// The models (the start vectors as -1) whose judgements a trial trained
// to epochs stands by: the start vectors and the epoch ending each stretch
// of every epochs, and its last epoch; its last epoch alone when every is 0.
std::vector<int> judged_epochs(int epochs, const TrialJudging& judging);

// A trial's figure and the model it is of (-1: the start vectors; NaN and
// the last model when none of them has a figure).
struct TrialFigure {
  double figure = 0;
  int epoch = -1;
};

// The best of judgements ((model, figure), in epoch order, as
// judged_epochs lists them) that the run continuing the trial would
// choose: the first of the highest up to where its patience would stop
// it, once patience judgements of patience_every epochs in a row came after
// the best of them. A figure that is no number (a trainer that diverged)
// is never the best.
TrialFigure best_judged(const std::vector<std::pair<int, double>>& judged, const TrialJudging& judging);

// The figure of the trial in run at the end of epochs, by the figure
// select names; NaN when a model it stands by has no judgement (yet). A
// cut trial's judgements count by the fingerprints its files had.
TrialFigure trial_figure(const std::string& run, const RunJudgementFiles& files, const std::string& select,
                         int epochs, const TrialJudging& judging);

// The patience a trial's run trains with: one that never stops it before
// epochs, so that every saved epoch is judged; 0 when every is 0.
int trial_patience(int epochs, const TrialJudging& judging);

}  // namespace kgsparse
