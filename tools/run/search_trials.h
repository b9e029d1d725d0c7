// The trials of a search, each a kgsparse-run of its own in a run folder
// of its own (search/trial-NNN), run side by side as processes: a trial
// that stopped continues from its checkpoint as any run does.
#pragma once

#include <functional>
#include <string>
#include <vector>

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

}  // namespace kgsparse
