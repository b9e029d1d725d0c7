/*
 * Reads and writes a text list of epochs, each line an epoch number and a key. Writing sorts a
 * copy by epoch, so the caller's vector keeps its order.
 */
#include "eval/removed_epochs.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "util/atomic_file.h"
#include "util/error.h"

namespace kgsparse {

std::vector<RemovedEpoch> read_removed_epochs(const std::string& path) {
  std::vector<RemovedEpoch> epochs;
  std::error_code error;
  // The error code keeps exists() from throwing; a failed check counts as a missing file.
  if (path.empty() || !std::filesystem::exists(path, error)) return epochs;
  std::ifstream in(path);
  if (!in) throw Error(ErrorKind::file, path + ": cannot read the removed epochs");
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::istringstream fields(line);
    RemovedEpoch e;
    std::string rest;
    // The last read must fail: "12 ab cd" is refused for its third field, and a blank line for its
    // lack of any.
    if (!(fields >> e.epoch >> e.model_key) || e.epoch < 0 || (fields >> rest))
      throw Error(ErrorKind::file, path + ":" + std::to_string(number) + ": expected an epoch and a fingerprint");
    epochs.push_back(e);
  }
  return epochs;
}

void write_removed_epochs(const std::string& path, const std::vector<RemovedEpoch>& epochs) {
  std::vector<RemovedEpoch> sorted = epochs;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const RemovedEpoch& a, const RemovedEpoch& b) { return a.epoch < b.epoch; });
  std::string text;
  for (const RemovedEpoch& e : sorted) text += std::to_string(e.epoch) + " " + e.model_key + "\n";
  write_text_file(path, text);
}

}  // namespace kgsparse
