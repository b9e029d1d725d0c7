// A step of kgsparse-run is a program of its own, run as a child process:
// its command line and where its output goes (Step), and what the run makes
// of its end (StepRunner): its warnings passed on, its time kept, a failure
// named with its log.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

#include "run/step_times.h"

namespace kgsparse {

// One program run of the pipeline: its arguments, where its standard output
// and standard error go, and its marker of being done.
struct Step {
  std::string name;
  std::string title;
  std::string program;
  std::vector<std::string> args;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs program with args, standard output to out_path and standard error to
// err_path (the same file when equal), both written as they come so that a
// long step can be followed; returns its exit status (128 + the signal when
// one ended it).
int run_step(const std::string& program, const std::vector<std::string>& args, const std::string& out_path,
             const std::string& err_path);
// The two halves of run_step: the start, with descriptor keep (unless -1)
// left open in the step, and the wait for its end.
pid_t start_step(const std::string& program, const std::vector<std::string>& args, const std::string& out_path,
                 const std::string& err_path, int keep = -1);
int wait_step(pid_t pid, const std::string& program);

// Runs the steps of the run folder run; command is the command line that
// continues it (said when a signal stops a step; empty: nothing said).
class StepRunner {
 public:
  StepRunner(std::string run, std::string command);

  // Runs the step; throws Error naming it and its log's last error when it
  // fails. The time of a step that ends well goes to the step times, with
  // what says which of its kind it was.
  void run(const Step& step, const std::string& what = "") const;

  // The parts of run for a step that runs on in stretches: what a signal
  // during it says; after its end with status, its warnings passed on and
  // a failure thrown; the time of one of its stretches.
  int run_on_place(const Step& step) const;
  void note(const Step& step) const;
  void settle(const Step& step, int status) const;
  void add_time(const std::string& step, const std::string& what, double seconds) const {
    times_.add(step, what, seconds);
  }

  // How long this kgsparse-run's steps took, by kind; empty if none ran.
  std::string times() const { return times_.summary(); }

 private:
  std::string run_, command_;
  mutable std::set<std::string> warned_;  // each warning is passed on once
  mutable StepTimes times_;
};

}  // namespace kgsparse
