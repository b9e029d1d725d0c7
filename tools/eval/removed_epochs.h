// The epochs a run removed from its model folder after judging them, each
// with the fingerprint of the files it had: the evaluation lists their rows
// from the judgements file, so that removing an epoch's files changes no
// report of the run.
#pragma once

#include <string>
#include <vector>

namespace kgsparse {

struct RemovedEpoch {
  int epoch = 0;
  std::string model_key;  // the fingerprint of its files, as judgements keep it
};

// One "EPOCH KEY" line per epoch, in epoch order; a missing file holds none.
std::vector<RemovedEpoch> read_removed_epochs(const std::string& path);
void write_removed_epochs(const std::string& path, const std::vector<RemovedEpoch>& epochs);

}  // namespace kgsparse
