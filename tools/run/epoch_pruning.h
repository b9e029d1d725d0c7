// What a run keeps of its saved epochs by default: the model the evaluation
// chose, the last epoch, and, when a patience judges stretches, every
// judged epoch from the best of them on (what deciding the next stop reads
// again). The epochs removed are listed with the fingerprints of their
// files, so that the evaluation still lists their rows and a grown run
// ends with the files of one long run.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kgsparse {

// The saved epochs (in order) to keep: best (-1: the start vectors), the
// last of saved, and with stretches_from the epochs at or after it that
// end a stretch of every epochs.
std::vector<int> needed_epochs(const std::vector<int>& saved, int best, std::optional<int> stretches_from, int every);

struct PruneFiles {
  std::string model_dir, method;
  std::string removed_list;  // the list of removed epochs the evaluation reads
};

// Removes the saved epochs of the run in model_dir that keep does not
// hold: first lists them (with their fingerprints), then takes them out of
// the checkpoint and run.json, then removes their files, so that a stop at
// any moment and a run again end the same. Returns what it removed, in
// words, or "" when nothing.
std::string remove_unneeded_epochs(const PruneFiles& files, const std::vector<int>& keep);

}  // namespace kgsparse
