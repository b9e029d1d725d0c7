// The folders of a run folder that kgsparse-run makes, and the judgements
// it keeps, named once; the record and the checkpoint in a model folder
// are named in util/run_files.h.
#pragma once

#include <string>

namespace kgsparse {

namespace run_layout {

inline std::string data_in(const std::string& run) { return run + "/data"; }
inline std::string model_in(const std::string& run) { return run + "/model"; }
inline std::string evaluation_in(const std::string& run) { return run + "/evaluation"; }
inline std::string logs_in(const std::string& run) { return run + "/logs"; }
// The judged figures of the saved epochs, one row per epoch.
inline std::string judgements_in(const std::string& run) { return logs_in(run) + "/judgements.tsv"; }
// The epochs whose files the run removed after judging them, with their fingerprints.
inline std::string removed_epochs_in(const std::string& run) { return logs_in(run) + "/removed-epochs.tsv"; }

}  // namespace run_layout

}  // namespace kgsparse
