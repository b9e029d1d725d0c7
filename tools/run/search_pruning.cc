/*
 * Frees the disk space of a trial that the search has cut, yet keeps its judgements usable.
 * prune_trial() first records the fingerprints of the start vectors and of each whole epoch, then
 * sets a marker file, and only then deletes. pruned_judgement() looks judgements up by those
 * recorded fingerprints, since the files they were computed from are gone. unprune_trial() clears
 * the records along with the leftovers, so that the trial can be trained from the beginning.
 */
#include "run/search_pruning.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common/judged_fingerprint.h"
#include "common/run_layout.h"
#include "eval/removed_epochs.h"
#include "loading/data_files.h"
#include "model/epoch_files.h"
#include "util/atomic_file.h"
#include "util/folder_lock.h"
#include "util/run_files.h"

namespace kgsparse {

namespace fs = std::filesystem;

namespace {

std::string marker_in(const std::string& run) { return run + "/search-pruned.txt"; }
std::string init_done_in(const std::string& run) { return run_layout::logs_in(run) + "/init.done"; }
// The fingerprint the start vectors had, by which their judgement still counts.
std::string removed_start_in(const std::string& run) { return run_layout::logs_in(run) + "/removed-start.txt"; }

// The start vectors and matrices the pre-training made: made again when
// the trial is trained anew.
constexpr const char* kStartFiles[] = {data_file::kEntityStart, data_file::kRelationStart,
                                       data_file::kHeadMatrixStart, data_file::kTailMatrixStart};

// The saved epochs in model whose four files are all there.
std::vector<int> whole_epochs(const std::string& model, const std::string& method) {
  // Epochs are found by their relation files, then checked for the other stems. A model folder
  // that is not there gives an empty list.
  std::vector<int> epochs;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(model, error)) {
    const auto digits = epoch_file::digits_after(entry.path().filename().string(), epoch_file::kRelations + method);
    // At most nine digits fit an int, so std::stoi cannot overflow on a stray file name.
    if (!digits || digits->size() > 9) continue;
    const int epoch = std::stoi(*digits);
    bool whole = true;
    for (const char* stem : epoch_file::kStems)
      whole = whole && fs::exists(model + "/" + epoch_file::name(stem, method, epoch), error);
    if (whole) epochs.push_back(epoch);
  }
  std::sort(epochs.begin(), epochs.end());
  return epochs;
}

// Adds the epochs of the model folder to the list of removed epochs, each
// with the fingerprint of its files.
void list_epochs(const std::string& run, const std::string& method) {
  const std::string list = run_layout::removed_epochs_in(run);
  std::vector<RemovedEpoch> removed = read_removed_epochs(list);
  const std::string model = run_layout::model_in(run);
  bool more = false;
  for (int e : whole_epochs(model, method)) {
    // An epoch already listed keeps its first fingerprint and is not listed twice.
    if (std::any_of(removed.begin(), removed.end(), [&](const RemovedEpoch& r) { return r.epoch == e; })) continue;
    removed.push_back({e, epoch_fingerprint(model, method, e)});
    more = true;
  }
  if (more) write_removed_epochs(list, removed);
}

// The size has to be read before the file goes. Where it cannot be read, as for a missing file,
// nothing is removed and 0 is returned, so pruning can be repeated.
std::uintmax_t remove_file(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) return 0;
  remove_committed_file(path);
  return size;
}

}  // namespace

bool trial_pruned(const std::string& run) {
  std::error_code error;
  return fs::exists(marker_in(run), error);
}

// The order lets a stopped call be repeated. Stopped before the marker is written, the next call
// records again, with all files still there. Stopped after it, the next call skips the recording,
// which would now see a half-emptied folder, and goes on deleting. Returns the bytes this call
// freed, not those of earlier ones.
std::uintmax_t prune_trial(const std::string& run, const std::string& method, int size) {
  const std::string model = run_layout::model_in(run);
  const std::string data = run_layout::data_in(run);
  std::error_code error;
  if (!trial_pruned(run)) {
    if (fs::exists(data_file::path(data, data_file::kEntityStart), error))
      write_text_file(removed_start_in(run), start_vectors_fingerprint(data, size) + "\n");
    if (fs::exists(model, error)) {
      // Held only while the epochs are listed; the deletion below takes a lock of its own.
      const FolderLock lock(model);
      list_epochs(run, method);
    }
    write_text_file(marker_in(run),
                    "cut by the search: its epochs' files, checkpoint and start vectors were removed; "
                    "a search that takes it on again trains it anew\n");
  }
  // The pre-training is redone before its files go.
  fs::remove(init_done_in(run), error);
  std::uintmax_t bytes = 0;
  for (const char* name : kStartFiles) bytes += remove_file(data_file::path(run_layout::data_in(run), name));
  if (!fs::exists(model, error)) return bytes;
  const FolderLock lock(model);
  // The paths are collected first because removing entries during a directory iteration leaves it
  // unspecified whether the iterator still sees them. The record file stays in the folder.
  std::vector<fs::path> paths;
  for (const auto& entry : fs::directory_iterator(model, error))
    if (entry.path().filename() != run_file::kRecord) paths.push_back(entry.path());
  for (const fs::path& path : paths) {
    if (!fs::is_directory(path, error)) {
      bytes += remove_file(path.string());
      continue;
    }
    // A partitioned run's rounds.
    for (const auto& entry : fs::recursive_directory_iterator(path, error))
      if (entry.is_regular_file(error)) bytes += entry.file_size(error);
    // remove_all reports a count of entries, not bytes, so the sizes were summed beforehand.
    fs::remove_all(path, error);
  }
  return bytes;
}

// A negative epoch stands for the start vectors, whose fingerprint has a file of its own. Without
// a recorded fingerprint there is nothing to look up, and the result is empty.
std::optional<EpochRow> pruned_judgement(const std::string& run, const RunJudgementFiles& files, int epoch) {
  if (epoch < 0) {
    std::ifstream in(removed_start_in(run));
    std::string key;
    if (!(in >> key)) return std::nullopt;
    return judgement_of(files, epoch, key);
  }
  for (const RemovedEpoch& r : read_removed_epochs(run_layout::removed_epochs_in(run)))
    if (r.epoch == epoch) return judgement_of(files, epoch, r.model_key);
  return std::nullopt;
}

// The whole model folder goes, including the record file that pruning keeps. The marker is removed
// only after the model and the start files, so a stop before that point leaves the trial still
// marked as pruned. The fingerprints go last, as pruned_judgement() would otherwise answer for
// epochs of the earlier training.
void unprune_trial(const std::string& run) {
  std::error_code error;
  fs::remove_all(run_layout::model_in(run), error);
  fs::remove(init_done_in(run), error);
  for (const char* name : kStartFiles) fs::remove(data_file::path(run_layout::data_in(run), name), error);
  fs::remove(marker_in(run), error);
  fs::remove(run_layout::removed_epochs_in(run), error);
  fs::remove(removed_start_in(run), error);
}

}  // namespace kgsparse
