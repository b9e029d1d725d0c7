/*
 * Decides which saved epochs a run keeps and deletes the files of the others. needed_epochs makes
 * the choice; remove_unneeded_epochs carries it out against three records: the list of removed
 * epochs, the checkpoint and the run record. These are updated before any file is deleted, and the
 * list then drives the deletion, so a later call can finish what an interrupted one began.
 */
#include "run/epoch_pruning.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include "common/judged_fingerprint.h"
#include "common/run_record_edit.h"
#include "eval/removed_epochs.h"
#include "model/checkpoint.h"
#include "model/epoch_files.h"
#include "util/atomic_file.h"
#include "util/run_files.h"
#include "util/run_record.h"

namespace kgsparse {

namespace fs = std::filesystem;

std::vector<int> needed_epochs(const std::vector<int>& saved, int best, std::optional<int> stretches_from, int every) {
  std::vector<int> keep;
  // Epochs count from 0, so with every = 5 the stretches end at 4, 9, 14 and so on. Saved 4, 9,
  // 14, 19, 22 with best and stretches_from both 9 keeps 9, 14, 19 and 22. back() is reached only
  // inside the loop, so an empty saved is fine.
  for (int e : saved)
    if (e == best || e == saved.back() || (stretches_from && e >= *stretches_from && (e + 1) % every == 0))
      keep.push_back(e);
  return keep;
}

namespace {

// "3, 5 to 9, 12": runs of neighbours among the saved epochs.
std::string epoch_list(const std::vector<int>& epochs, const std::vector<int>& saved) {
  std::string text;
  for (std::size_t n = 0; n < epochs.size();) {
    std::size_t end = n;
    // Neighbours are judged by position in saved, not by number: with 4, 9, 14, 24 saved, the
    // epochs 4, 9, 14 read "4 to 14". A run of just two is written "4, 9".
    auto at = [&](int e) { return std::find(saved.begin(), saved.end(), e) - saved.begin(); };
    while (end + 1 < epochs.size() && at(epochs[end + 1]) == at(epochs[end]) + 1) ++end;
    text += (text.empty() ? "" : ", ") + std::to_string(epochs[n]);
    if (end > n) text += (end == n + 1 ? ", " : " to ") + std::to_string(epochs[end]);
    n = end + 1;
  }
  return text;
}

std::string megabytes(std::uintmax_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
  return text;
}

bool has_files(const PruneFiles& f, int epoch) {
  // With an error code, a failed lookup counts as no files instead of throwing.
  std::error_code error;
  return fs::exists(f.model_dir + "/" + epoch_file::name(epoch_file::kRelations, f.method, epoch), error);
}

}  // namespace

std::string remove_unneeded_epochs(const PruneFiles& f, const std::vector<int>& keep) {
  const RunRecord record = RunRecord::read(run_file::record_in(f.model_dir));
  std::vector<int> saved;
  // The run record says which epochs are saved. It is edited after the list and the checkpoint, so
  // a stop before that edit leaves the same epochs to be handled by the next call.
  for (long e : record.integers_of("saved")) saved.push_back(static_cast<int>(e));
  const std::set<int> kept(keep.begin(), keep.end());
  std::vector<RemovedEpoch> removed = read_removed_epochs(f.removed_list);
  std::vector<int> going, staying;
  for (int e : saved) (kept.count(e) ? staying : going).push_back(e);
  // Listed first, while their files are there to be fingerprinted.
  bool listed_more = false;
  for (int e : going) {
    const bool listed =
        std::any_of(removed.begin(), removed.end(), [&](const RemovedEpoch& r) { return r.epoch == e; });
    // An epoch already listed keeps its first fingerprint; by now some of its files may be gone,
    // and a new one could differ.
    if (listed || !has_files(f, e)) continue;
    removed.push_back({e, epoch_fingerprint(f.model_dir, f.method, e)});
    listed_more = true;
  }
  if (listed_more) write_removed_epochs(f.removed_list, removed);
  if (!going.empty()) {
    const std::string checkpoint_path = run_file::checkpoint_in(f.model_dir);
    if (fs::exists(checkpoint_path)) {
      Checkpoint c = read_checkpoint(checkpoint_path);
      std::vector<int> now;
      for (int e : c.saved)
        if (std::find(going.begin(), going.end(), e) == going.end()) now.push_back(e);
      // Rewritten only if an epoch really drops out, as a repeated call may find the checkpoint
      // already up to date.
      if (now != c.saved) {
        c.saved = now;
        write_checkpoint(checkpoint_path, c);
      }
    }
    edit_run_record(f.model_dir,
                    [&](RunRecord& r) { r.set_integers("saved", std::vector<long>(staying.begin(), staying.end())); });
  }
  // The files of every listed epoch go, also of those a stop left behind.
  std::uintmax_t bytes = 0;
  std::vector<int> gone;
  for (const RemovedEpoch& r : removed) {
    // The list may name an epoch that is saved again and kept; its files must stay.
    if (std::find(staying.begin(), staying.end(), r.epoch) != staying.end()) continue;
    bool any = false;
    for (const char* stem : epoch_file::kSavedStems) {
      const std::string path = f.model_dir + "/" + epoch_file::name(stem, f.method, r.epoch);
      std::error_code error;
      const std::uintmax_t size = fs::file_size(path, error);
      // A file whose size cannot be read is passed over, which is the normal case for epochs
      // cleared by an earlier call. Only what this call removes enters the total.
      if (error) continue;
      bytes += size;
      any = true;
      remove_committed_file(path);
    }
    if (any) gone.push_back(r.epoch);
  }
  if (gone.empty()) return "";
  std::sort(gone.begin(), gone.end());
  // Epochs left from an earlier stop are no longer in saved. They are added here because
  // epoch_list looks up the position of each epoch it prints.
  std::vector<int> all = saved;
  for (int e : gone)
    if (std::find(all.begin(), all.end(), e) == all.end()) all.push_back(e);
  std::sort(all.begin(), all.end());
  return "removed the files of epoch" + std::string(gone.size() == 1 ? " " : "s ") + epoch_list(gone, all) + " (" +
         megabytes(bytes) + " MB), which no choice of this run or of a longer one needs";
}

}  // namespace kgsparse
