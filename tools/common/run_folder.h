// A trained run folder put to use: its run.json, its data folder and one of
// its saved epochs (or its start vectors) loaded into a model value, which
// scores by the trainer's own score.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "common/epoch_id.h"
#include "common/model_files.h"
#include "util/run_record.h"

namespace kgsparse {

struct LoadedRun {
  RunRecord record;
  EvalData data;         // names and splits of the data folder
  std::string data_dir;  // the run's data folder, found from its run.json
  int epoch = -1;        // -1: the start vectors, which no epoch beat
  int size = 0;
  std::string model_name() const { return EpochId::of(epoch).in_sentence(); }
};

// Loads epoch of the run in folder into model: -1 takes the best model of
// its evaluation (an epoch, or the start vectors with the data folder's
// start matrices or identity matrices),
// or the last saved epoch when it was not evaluated.
LoadedRun load_run(Model& model, const std::string& folder, int epoch);

// Names to ids, for queries by name.
class NameIndex {
 public:
  NameIndex(const std::vector<std::string>& names, std::string what);
  // The id of name; throws Error naming where and what otherwise.
  int id(const std::string& name, const std::string& where) const;

 private:
  std::unordered_map<std::string, int> ids_;
  std::string what_;
};

}  // namespace kgsparse
