#include "eval/epoch_judge.h"

#include <filesystem>
#include <set>

#include "common/judged_fingerprint.h"
#include "common/model_files.h"
#include "eval/judgements.h"
#include "eval/link_prediction.h"
#include "eval/model_judgement.h"
#include "eval/removed_epochs.h"
#include "model/epoch_files.h"
#include "model/model.h"
#include "util/error.h"
#include "util/folder_lock.h"

namespace kgsparse {

namespace {

std::string folder_of(const std::string& file) {
  const std::filesystem::path parent = std::filesystem::path(file).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

}  // namespace

EpochJudge::EpochJudge(const EvalOptions& o) : o_(o) {
  bool labelled_negatives = false;
  data_ = std::make_unique<EvalData>(judged_data(o_, o_.size, report_, labelled_negatives));
  choose_selection(o_, *data_, labelled_negatives, report_);
  known_ = std::make_unique<KnownPositives>(
      std::vector<const std::vector<IdTriple>*>{&data_->train, &data_->valid, &data_->test});
  data_key_ = judged_data_fingerprint(o_.data);
}

EpochJudge::~EpochJudge() = default;

void EpochJudge::size(Model& model) const {
  model.assign(static_cast<int>(data_->entities.size()), static_cast<int>(data_->relations.size()), o_.size,
               data_->patterns);
}

void EpochJudge::load_start_vectors(Model& model) const {
  kgsparse::load_start_vectors(model, o_.data, o_.size, *data_);
}

EpochRow EpochJudge::judge(const Model& model, int epoch) {
  // Held as kgsparse-eval holds it: a look at the judgements waits for the write.
  const FolderLock lock(folder_of(o_.judgements));
  JudgementFile before(o_.judgements, judgement_conditions(o_.ties, o_.seed, report_.valid_link, o_.candidates),
                       data_key_);
  const EpochId id = EpochId::of(epoch);
  const std::string key =
      epoch < 0 ? start_vectors_fingerprint(o_.data, o_.size) : epoch_fingerprint(o_.model_dir, o_.method, epoch);
  EpochRow row;
  if (const EpochRow* found = before.find(id, key)) {
    row = *found;
  } else {
    Classification classification;
    row = judge_model(model, id.name(), epoch, o_, *data_, *known_, report_, classification);
    before.add(row, key);
  }
  // The removed epochs whose rows the file keeps for their files stay.
  std::set<int> listed;
  for (const RemovedEpoch& e : read_removed_epochs(o_.removed)) {
    if (e.epoch == epoch) continue;
    if (before.find(EpochId::of(e.epoch), e.model_key) != nullptr)
      listed.insert(e.epoch);
    else
      warn(o_.removed + ": epoch " + std::to_string(e.epoch) + " was removed and " + o_.judgements +
           " holds no judgement of its files: left out");
  }
  // The start vectors are judged apart from the run's epochs, whose rows all stay then.
  const bool of_epochs = epoch >= 0;
  before.write([&](const EpochRow& r) {
    std::error_code error;
    return r.epoch < 0 || !of_epochs || listed.count(r.epoch) > 0 ||
           std::filesystem::exists(o_.model_dir + "/" + epoch_file::name(epoch_file::kRelations, o_.method, r.epoch),
                                   error);
  });
  return row;
}

}  // namespace kgsparse
