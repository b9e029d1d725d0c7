// Training in a run folder: at once to the last epoch, or with a patience
// in stretches of --eval-every epochs, each judged on the validation split,
// until the selected figure stopped improving. One trainer run trains the
// stretches, pausing after each while its epoch is judged here; a trainer
// continued from its checkpoint (after a stop) has its console log
// stitched into the one of an uninterrupted run.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "eval/report.h"
#include "run/paused_stretches.h"
#include "run/pipeline_steps.h"
#include "run/run_judgements.h"
#include "run/step_process.h"

namespace kgsparse {

// Whether training stops: the judgements (epoch, figure; the start vectors
// as epoch -1) in epoch order, the best the first of the highest; stopped
// once patience judgements came after it.
bool stopped_early(const std::vector<std::pair<int, double>>& judgements, int patience);

// The first of the highest judgements.
std::size_t best_judgement(const std::vector<std::pair<int, double>>& judgements);

class TrainingStretches {
 public:
  // Both stay the caller's and must outlive this.
  TrainingStretches(const PipelineSteps& steps, const StepRunner& runner)
      : steps_(steps),
        runner_(runner),
        o_(steps.options()),
        data_(steps.data()),
        model_(steps.model()),
        logs_(steps.logs()) {}

  // Training: at once to the last epoch, or with a patience in stretches
  // of --eval-every epochs, each judged, until the selected figure stopped
  // improving. The trainer continues from its checkpoint to the bytes of
  // one uninterrupted run, so a stopped run is a prefix of a longer one.
  void train(const std::string& number, const std::string& select) const;

  // The last epoch of the run judged on the validation split (once).
  void judge_last(const std::string& number, const std::string& select) const;

  // The last epoch trained as run.json tells it; -1 before the first
  // saved epoch, and while a stop has left run.json missing (the trainer
  // continued from its checkpoint writes it again).
  int last_trained() const;

  // The judgements of training: the start vectors and every epoch that ends
  // a stretch, in epoch order; the evaluation's judgements of other epochs
  // are no part of when training stops.
  std::vector<EpochRow> judgements(int every) const;

 private:
  void train_at_once(const std::string& number, int last) const;
  void train_in_stretches(const std::string& number, const std::string& select, int last) const;
  // Why training stops after epoch last, its judgements in epoch order;
  // empty while it goes on.
  std::string why_stopped(const std::vector<EpochRow>& judged, const std::string& select, int last) const;
  void settle_console_log() const;
  void train_to(int epochs) const;
  void follow_on_console(const std::string& out) const;
  // The stretches trained by a trainer that pauses, each judged in this
  // process (null: by a trainer run and a kgsparse-eval each); the next
  // stretch, to epochs epochs; the start vectors, the paused epoch or
  // (saved) a saved one judged, its time with before seconds more (the
  // judge's loading); the trainer stopped, its console followed on in
  // train.log.
  std::optional<EvalOptions> judged_here() const;  // the judge's options; none when judged apart
  std::unique_ptr<PausedStretches> paused_stretches() const;
  void stretch_to(PausedStretches& stretches, int epochs) const;
  EpochRow judge_here(PausedStretches& stretches, int epoch, bool saved, double before) const;
  void end_stretches(PausedStretches& stretches) const;
  EpochRow judge(int epoch) const;
  void say_last(const std::string& number, const std::string& select, const EpochRow& row) const;
  RunJudgementFiles judged_files() const;

  const PipelineSteps& steps_;
  const StepRunner& runner_;
  // The steps' own, so that they follow their set_options.
  const PipelineOptions& o_;
  const std::string &data_, &model_, &logs_;
};

}  // namespace kgsparse
