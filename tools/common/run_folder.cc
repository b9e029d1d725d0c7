/*
 * Turns a trained run's folder into a loaded model with its evaluation data, and maps names to ids
 * for queries. load_run reads the record first, because the data folder, the choice of epoch and
 * usually the vector size come from it, and checks the data's fingerprints before it loads
 * anything into the model. NameIndex stands apart and works on any list of names.
 */
#include "common/run_folder.h"

#include <utility>

#include "util/error.h"
#include "util/run_files.h"
#include "util/shape_limits.h"

namespace kgsparse {

LoadedRun load_run(Model& model, const std::string& given, int epoch) {
  const std::string folder = run_folder_of(given);
  LoadedRun run;
  run.record = RunRecord::read(run_file::record_in(folder));
  run.data_dir = data_folder_of(run.record, folder);
  check_data_fingerprints(run.record, folder, run.data_dir);
  // Epochs count from 0: a run of 100 epochs ends with last_epoch 99, so 98 or less gives the
  // warning.
  if (run.record.has("epochs") && run.record.has("last_epoch") &&
      run.record.whole_of("last_epoch") < run.record.whole_of("epochs") - 1)
    warn(folder + ": training has not ended: epoch " + std::to_string(run.record.whole_of("last_epoch")) + " of " +
         std::to_string(run.record.whole_of("epochs") - 1) +
         " is the last saved; the answers are those of the model so far");
  const std::vector<long> saved = run.record.integers_of("saved");
  // This path leaves run.epoch at its initial -1, which tells callers that the model holds the
  // start vectors.
  if (epoch < 0 && run.record.has("best_epoch") && run.record.whole_of("best_epoch", -1) < 0) {
    // The evaluation kept the start vectors (with the start matrices, if any): no epoch beat them.
    run.size = run.record.whole_of("size", 0, kLargestSize);
    run.data = load_eval_data(run.data_dir, run.size);
    load_start_vectors(model, run.data_dir, run.size, run.data);
    return run;
  }
  // An epoch named by the caller skips this choice; otherwise best_epoch, not negative here, goes
  // before the last saved one.
  if (epoch < 0) {
    if (run.record.has("best_epoch"))
      epoch = run.record.whole_of("best_epoch");
    else if (!saved.empty())
      epoch = static_cast<int>(saved.back());
    else
      throw Error(folder + "/run.json: the run has saved no epoch yet");
  }
  const std::string method = run.record.string_of("method");
  check_epoch_exists(folder, method, epoch);
  run.epoch = epoch;
  // The run's own record says the size; a saved file of another width is damaged, not another model.
  run.size = run.record.has("size") ? run.record.whole_of("size", 0, kLargestSize) : epoch_size(folder, method, epoch);
  // The order is size, data, model: each load takes what the one before has settled.
  run.data = load_eval_data(run.data_dir, run.size);
  load_epoch(model, folder, method, epoch, run.size, run.data);
  return run;
}

NameIndex::NameIndex(const std::vector<std::string>& names, std::string what) : what_(std::move(what)) {
  // emplace keeps the first entry, so a repeated name answers with its lowest index.
  for (std::size_t n = 0; n < names.size(); ++n) ids_.emplace(names[n], static_cast<int>(n));
}

int NameIndex::id(const std::string& name, const std::string& where) const {
  auto it = ids_.find(name);
  if (it == ids_.end()) throw Error(where + ": '" + name + "' is no " + what_ + " of the run's data");
  return it->second;
}

}  // namespace kgsparse
