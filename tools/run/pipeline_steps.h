// The steps of a run folder, each a program's command line made from the
// options: the import, the patterns, the start vectors, the trainer, the
// judgement of one epoch and the evaluation; and the folder's files that
// they share.
#pragma once

#include <string>

#include "common/run_layout.h"
#include "run/pipeline_options.h"
#include "run/step_process.h"

namespace kgsparse {

class PipelineSteps {
 public:
  // programs: the folder of the pipeline's programs (program_folder).
  PipelineSteps(const PipelineOptions& o, const std::string& programs);

  void set_options(const PipelineOptions& o) { o_ = o; }
  const PipelineOptions& options() const { return o_; }
  const std::string& run() const { return run_; }
  const std::string& data() const { return data_; }
  const std::string& model() const { return model_; }
  const std::string& logs() const { return logs_; }

  Step import_step() const;
  Step patterns_step() const;
  Step init_step() const;
  // The trainer up to epoch count epochs, continued from the checkpoint
  // when there is one.
  Step train_step(int epochs, bool resumes) const;
  // One epoch (-1: the start vectors) judged on the validation split, into
  // the judgements that the evaluation reads again.
  Step judge_step(int epoch) const;
  // The evaluation picks the best by the same rule as training's judgements.
  // It records its choice as the run's: run.json and the evaluation files
  // that run.json names.
  Step evaluate_step() const;

  std::string done_path(const std::string& name) const { return run_layout::done_in(run_, name); }
  std::string judgements_path() const;
  std::string stopped_path() const { return run_layout::stopped_in(run_); }
  std::string removed_path() const { return run_layout::removed_epochs_in(run_); }

 private:
  std::string tool(const std::string& name) const;
  std::string trainer() const;

  PipelineOptions o_;
  std::string programs_, run_, data_, model_, logs_;
};

// The folder of this program; the pipeline looks for the other programs
// there and, as the build tree keeps them, in tools/ beside the trainer.
std::string program_folder(const char* argv0);

}  // namespace kgsparse
