// The folders of a run folder that kgsparse-run makes, and the judgements
// it keeps, named once; the record and the checkpoint in a model folder
// are named in util/run_files.h.
#pragma once

#include <array>
#include <string>

namespace kgsparse {

namespace run_layout {

inline std::string data_in(const std::string& run) { return run + "/data"; }
inline std::string model_in(const std::string& run) { return run + "/model"; }
inline std::string evaluation_in(const std::string& run) { return run + "/evaluation"; }
inline std::string logs_in(const std::string& run) { return run + "/logs"; }
// The folders above, as paths below the run folder ("/data", ...).
inline constexpr std::array<const char*, 4> kFolders = {"/data", "/model", "/evaluation", "/logs"};
// The settings the run folder was made with, one "name value" line each.
inline std::string settings_in(const std::string& run) { return logs_in(run) + "/settings.txt"; }
// The marker of a step that is done (import, patterns, init, evaluate).
inline std::string done_in(const std::string& run, const std::string& step) {
  return logs_in(run) + "/" + step + ".done";
}
// Why a patience stopped training, while it stands stopped.
inline std::string stopped_in(const std::string& run) { return logs_in(run) + "/stopped.txt"; }
// How long each step took, one line per step.
inline std::string times_in(const std::string& run) { return logs_in(run) + "/times.txt"; }
// The judged figures of the saved epochs, one row per epoch.
inline std::string judgements_in(const std::string& run) { return logs_in(run) + "/judgements.tsv"; }
// The epochs whose files the run removed after judging them, with their fingerprints.
inline std::string removed_epochs_in(const std::string& run) { return logs_in(run) + "/removed-epochs.tsv"; }

}  // namespace run_layout

}  // namespace kgsparse
