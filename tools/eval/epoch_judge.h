// The judgements of a run that trains, one model at a time with the data
// loaded once: what `kgsparse-eval --epochs-only --judgements FILE --removed
// FILE` writes for one epoch (or for the start vectors), with the same
// figures and the same judgements file, for a model handed over in memory
// rather than read from its files.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/epoch_id.h"
#include "eval/evaluation.h"
#include "eval/report.h"

namespace kgsparse {

class JudgementFile;
class KnownPositives;
struct EvalData;
class Model;

class EpochJudge {
 public:
  // Loads o.data at o.size, the size of every model judged; o names the
  // judgements and removed files, o.model_dir and o.method the epoch files.
  explicit EpochJudge(const EvalOptions& o);
  ~EpochJudge();

  // Sizes model for the data; its values are for the caller to fill.
  void size(Model& model) const;
  // The data folder's start vectors with identity matrices into model.
  void load_start_vectors(Model& model) const;

  // The row of model, epoch's (-1: the start vectors) as its files in
  // o.model_dir hold it: the row the judgements file keeps for those files,
  // or else the model judged and its row added; the file then written as
  // kgsparse-eval writes it.
  EpochRow judge(const Model& model, int epoch);
  // The same for epoch's files in o.model_dir, loaded as kgsparse-eval
  // loads them when the file keeps no row for them.
  EpochRow judge_files(int epoch);

 private:
  using ModelSource = std::function<const Model&()>;  // the model, when it must be judged
  EpochRow judge_from(const ModelSource& model, int epoch);
  std::string key_of(int epoch) const;
  EpochRow row_of(const ModelSource& model, EpochId id, JudgementFile& before);

  EvalOptions o_;
  Report report_;  // what every judgement shares: classified, ranked
  std::unique_ptr<EvalData> data_;
  std::unique_ptr<KnownPositives> known_;
  std::string data_key_;  // the fingerprint of the data judged on
};

}  // namespace kgsparse
