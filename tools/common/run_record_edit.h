// The tools' one way of writing a run's run.json: each tool owns some of
// its keys (the evaluation the best_* ones, kgsparse-run the "pipeline *"
// and "search *" ones, the evaluation files' names, the saved epochs left
// after pruning) and changes only those, keeping every other key where it
// stands.
#pragma once

#include <functional>
#include <string>

#include "util/run_record.h"

namespace kgsparse {

// Reads the run.json of folder, lets edit change its keys and writes it
// back atomically; returns the record as written. The caller holds the
// folder's lock (a FolderLock or lock_folder_for_life), so that no other
// writer reads the record between the read and the write.
RunRecord edit_run_record(const std::string& folder, const std::function<void(RunRecord&)>& edit);

}  // namespace kgsparse
