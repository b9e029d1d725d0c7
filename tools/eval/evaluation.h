// kgsparse-eval's work: the models an option set names judged by triple
// classification across epochs, the best one by link prediction, and the
// report, CSV and plots written, and the choice recorded as the run's when asked.
#pragma once

#include <string>

#include "eval/classification.h"
#include "util/cores.h"
#include "util/run_record.h"
#include "util/shape_limits.h"

namespace kgsparse {

struct EvalOptions {
  std::string data, model_dir, epochs, method = "bern", ties = "mean", csv, log, plots, run, json_file;
  std::string judgements;  // a file of models judged before, not judged again
  // With --run and every saved epoch: the epochs the run removed after judging
  // them, whose rows come from the judgements file.
  std::string removed;
  // The figure the best model is chosen by: accuracy, mrr, hits10, or auto
  // (accuracy when the validation split holds labelled negatives, else mrr).
  std::string select = "auto";
  bool start = false, no_link = false, json = false;
  bool epochs_only = false;  // the table of epochs alone: no link prediction on test
  int size = kDefaultSize;
  bool size_given = false;
  bool all_saved = false;  // --run with --epochs saved: every model the run could serve is judged
  // The choice recorded as the run's: run.json's best model and the run's
  // evaluation files; without it an evaluation writes only what it is given.
  bool record = false;
  int threads = available_cores();
  unsigned seed = kNegativesSeed;
  // Link prediction against this many sampled entities per query and side;
  // 0: against every entity.
  int candidates = 0;
};

// With --run: the data folder, the method and the epochs from run.json,
// where the command line does not give them. "saved", "last" and "best"
// name epochs of the run.
void take_run_record(EvalOptions& o, const RunRecord& record);

// Judges the models of o and prints the report (text or JSON) on standard
// output; throws Error before any output for what cannot be judged.
void evaluate(const EvalOptions& o);

}  // namespace kgsparse
