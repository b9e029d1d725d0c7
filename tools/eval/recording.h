// What an evaluation leaves behind: its own report files where it is told
// to write them, and, only when asked to record its choice (--record), the
// run's: the best model in run.json, which kgsparse-predict, kgsparse-export
// and the Python module serve, and the evaluation files of the run that
// run.json names, so that all of them name one model.
#pragma once

#include <string>

#include "eval/report.h"

namespace kgsparse {

// The files of one evaluation; an empty path is not written.
struct EvaluationFiles {
  std::string text, json, csv, plots;
  std::string log;  // the trainer's console log, for the loss plot
};

void write_evaluation_files(const EvaluationFiles& files, const Report& report);

// The evaluation files of the run in folder (where run.json is), as its
// record names them ("evaluation": the folder, "train_log": the log, each
// relative to the run's folder unless absolute); none when it names none.
EvaluationFiles run_evaluation_files(const std::string& folder);

// Records the report's best model in the run's run.json and writes the
// run's evaluation files, under the run folder's lock, which the process
// then holds to its end: refused, naming the process, while another writes
// into the folder.
void record_choice(const std::string& folder, const Report& report);

}  // namespace kgsparse
