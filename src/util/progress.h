// The trainer's progress: one updating line on the progress stream (a
// terminal), and a summary line on standard error at the end in any case.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace kgsparse {

class Progress {
 public:
  Progress(int first_epoch, int epochs, unsigned long samples_per_epoch);
  void epoch_done(int epoch, double loss);
  // The run goes on to epochs epochs.
  void extend(int epochs) { epochs_ = epochs; }
  // Prints the summary: epochs, time, threads, samples per second, where
  // the files are.
  void finish(const std::string& where, int threads);

 private:
  double elapsed() const;
  int first_;
  int epochs_;
  unsigned long samples_;
  int done_ = 0;
  FILE* line_;  // the progress stream, or null
  std::chrono::steady_clock::time_point start_;
};

}  // namespace kgsparse
