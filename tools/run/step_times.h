// How long the pipeline's steps took. Each step that ends well adds a line
// to logs/times.txt (which grows over the continues of a run folder, and
// which, like the steps' consoles, holds no result: a stopped and continued
// run has other times), and the closing summary sums the steps of this
// kgsparse-run by kind.
#pragma once

#include <string>
#include <vector>

namespace kgsparse {

class StepTimes {
 public:
  explicit StepTimes(std::string path) : path_(std::move(path)) {}

  // The step of the given name (import, patterns, init, train, judge,
  // evaluate) took seconds; what says which one of its kind, or is empty.
  void add(const std::string& step, const std::string& what, double seconds);

  // "import 0.4 s, ..., training 8.1 s (2 stretches), judging 2.5 s (3
  // judgements), ...; 40.2 s in all", over the steps added, in the
  // pipeline's order; empty if none.
  std::string summary() const;

  // The label of a step's kind in both: "pre-training" for init, and so on.
  static std::string kind_of(const std::string& step);

 private:
  struct Kind {
    std::string label;
    double seconds = 0;
    int count = 0;
  };
  std::string path_;
  std::vector<Kind> kinds_;
};

}  // namespace kgsparse
