/*
 * Finds rows in the judgements file by the fingerprint of the model files they were made from.
 * Each lookup opens the file through file_of, which sets the judging conditions and the data's
 * fingerprint. The current_ functions take the model's fingerprint from the files on disk, while
 * judgement_of accepts one the caller kept.
 */
#include "run/run_judgements.h"

#include <filesystem>

#include "common/judged_fingerprint.h"
#include "eval/judgements.h"
#include "model/epoch_files.h"

namespace kgsparse {

namespace {

// The judgements as training's judge steps write them: mean ties, seed 1, ranked.
JudgementFile file_of(const RunJudgementFiles& f) {
  // These conditions must match what judge_step's command line leads to, or its rows would not be
  // found.
  std::error_code error;
  const bool data = std::filesystem::exists(f.data + "/train.txt", error);
  return JudgementFile(f.judgements, judgement_conditions("mean", 1, true, f.candidates),
                       data ? judged_data_fingerprint(f.data) : "");
}

// The fingerprint of the model's files now; empty when they are gone.
std::string key_now(const RunJudgementFiles& f, int epoch) {
  if (epoch < 0) return start_vectors_fingerprint(f.data, f.size);
  std::error_code error;
  for (const char* stem : epoch_file::kStems)
    if (!std::filesystem::exists(f.model + "/" + epoch_file::name(stem, f.method, epoch), error)) return "";
  return epoch_fingerprint(f.model, f.method, epoch);
}

}  // namespace

std::vector<EpochRow> current_judgements(const RunJudgementFiles& files, const std::function<bool(int)>& counts) {
  std::vector<EpochRow> rows;
  const JudgementFile file = file_of(files);
  for (const Judgement& j : file.rows())
    if ((j.row.epoch < 0 || counts(j.row.epoch)) && j.model_key == key_now(files, j.row.epoch))
      rows.push_back(j.row);
  return rows;
}

std::optional<EpochRow> current_judgement(const RunJudgementFiles& files, int epoch) {
  return judgement_of(files, epoch, key_now(files, epoch));
}

std::optional<EpochRow> judgement_of(const RunJudgementFiles& files, int epoch, const std::string& model_key) {
  const JudgementFile file = file_of(files);
  const EpochRow* row = file.find(EpochId::of(epoch), model_key);
  if (row == nullptr) return std::nullopt;
  // The row is copied out because the pointer leads into the local file object, which ends with
  // this function.
  return *row;
}

}  // namespace kgsparse
