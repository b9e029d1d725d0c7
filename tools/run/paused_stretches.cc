/*
 * Ties one long-lived trainer process to the judge in memory: each stretch leaves the trainer's
 * model in model_, to be judged before the next train_to reads another into it.
 */
#include "run/paused_stretches.h"

#include "util/error.h"

namespace kgsparse {

PausedStretches::PausedStretches(const EvalOptions& judge) : judge_(judge) { judge_.size(model_); }

EpochRow PausedStretches::judge_start() {
  Model start;
  judge_.load_start_vectors(start);
  return judge_.judge(start, -1);
}

bool PausedStretches::train_to(int epochs, const TrainerCommand& command) {
  if (trainer_ == nullptr) {
    command_ = command;
    trainer_ = std::make_unique<PausedTrainer>(command.program, command.args, command.out, command.err);
  } else if (!trainer_->go_on(epochs)) {
    return false;
  }
  // Epochs count from 0, so training to 10 epochs waits for the pause after epoch 9; paused_ moves
  // only once that model has arrived whole.
  if (!trainer_->wait_paused(epochs - 1, model_)) return false;
  paused_ = epochs - 1;
  return true;
}

EpochRow PausedStretches::judge_paused(int epoch) {
  if (epoch != paused_) throw Error("epoch " + std::to_string(epoch) + " is not the one the trainer paused after");
  return judge_.judge(model_, epoch);
}

int PausedStretches::finish() { return trainer_ == nullptr ? 0 : trainer_->finish(); }

}  // namespace kgsparse
