// Training in judged stretches within one trainer run: the trainer pauses
// after each stretch and hands its last epoch over, which is judged here
// on the data loaded once, as kgsparse-eval would judge it from the files,
// before the trainer is told to go on or to stop. No data, checkpoint or
// epoch file is read again between stretches.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "eval/epoch_judge.h"
#include "model/model.h"
#include "run/paused_trainer.h"

namespace kgsparse {

// The trainer's command, as the pipeline's training step has it.
struct TrainerCommand {
  std::string program;
  std::vector<std::string> args;
  std::string out, err;  // where its standard output and error go
};

class PausedStretches {
 public:
  // judge names the data, the epoch files and the judgements file.
  explicit PausedStretches(const EvalOptions& judge);

  // The start vectors judged.
  EpochRow judge_start();
  // Trains to epochs epochs: the first call starts the trainer of command
  // (whose -epochs ends its first stretch), later ones let it go on; then
  // waits for its pause after epoch epochs - 1. False when the trainer
  // ended instead: finish gives its status.
  bool train_to(int epochs, const TrainerCommand& command);
  // The epoch the trainer paused after, judged from the model it handed over.
  EpochRow judge_paused(int epoch);
  // A saved epoch judged from its files (one whose judgement a stop left undone).
  EpochRow judge_saved(int epoch) { return judge_.judge_files(epoch); }

  // Whether a trainer was started, and how: its command.
  bool started() const { return trainer_ != nullptr; }
  const TrainerCommand& command() const { return command_; }
  // Stops the trainer and waits for its end: its exit status (0 when none
  // was started).
  int finish();

 private:
  EpochJudge judge_;
  Model model_;
  TrainerCommand command_;
  std::unique_ptr<PausedTrainer> trainer_;
  int paused_ = -2;  // the epoch the trainer paused after, whose model model_ holds
};

}  // namespace kgsparse
