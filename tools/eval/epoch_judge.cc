#include "eval/epoch_judge.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <set>
#include <system_error>
#include <thread>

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

// The fingerprint of the files of epoch (-1: the start vectors), the key of its row.
std::string EpochJudge::key_of(int epoch) const {
  return epoch < 0 ? start_vectors_fingerprint(o_.data, o_.size) : epoch_fingerprint(o_.model_dir, o_.method, epoch);
}

// The row kept for the model's files, or the model (which model gives)
// judged and its row added. Reading the files for their key takes about a
// tenth of a judgement; when the file holds no row of the model at all,
// nothing kept can answer for it, so the files are read on a thread of
// their own while the model is judged.
EpochRow EpochJudge::row_of(const ModelSource& model, EpochId id, JudgementFile& before) {
  const bool held = std::any_of(before.rows().begin(), before.rows().end(),
                                [&](const Judgement& j) { return j.row.id() == id; });
  std::string key;
  if (held) {
    key = key_of(id.number());
    if (const EpochRow* found = before.find(id, key)) return *found;
  }
  std::exception_ptr failed;
  std::jthread reader;
  if (!held) {
    try {
      reader = std::jthread([&] {
        try {
          key = key_of(id.number());
        } catch (...) {
          failed = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      key = key_of(id.number());  // no thread to be had: read first
    }
  }
  Classification classification;
  const EpochRow row = judge_model(model(), id.name(), id.number(), o_, *data_, *known_, report_, classification);
  if (reader.joinable()) reader.join();
  if (failed) std::rethrow_exception(failed);
  before.add(row, key);
  return row;
}

EpochRow EpochJudge::judge(const Model& model, int epoch) {
  return judge_from([&]() -> const Model& { return model; }, epoch);
}

EpochRow EpochJudge::judge_files(int epoch) {
  check_epoch_exists(o_.model_dir, o_.method, epoch);
  Model model;
  return judge_from(
      [&]() -> const Model& {
        load_epoch(model, o_.model_dir, o_.method, epoch, o_.size, *data_);
        return model;
      },
      epoch);
}

EpochRow EpochJudge::judge_from(const ModelSource& model, int epoch) {
  // Held as kgsparse-eval holds it: a look at the judgements waits for the write.
  const FolderLock lock(folder_of(o_.judgements));
  JudgementFile before(o_.judgements, judgement_conditions(o_.ties, o_.seed, report_.valid_link, o_.candidates),
                       data_key_);
  const EpochId id = EpochId::of(epoch);
  const EpochRow row = row_of(model, id, before);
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
