// The files of a run folder besides its epochs, named once: the run's
// record and the trainer's checkpoint.
#pragma once

#include <string>

namespace kgsparse {

namespace run_file {

inline constexpr char kRecord[] = "run.json";
inline constexpr char kCheckpoint[] = "kgsparse.checkpoint";

// The paths of the two in folder.
inline std::string record_in(const std::string& folder) { return folder + "/" + kRecord; }
inline std::string checkpoint_in(const std::string& folder) { return folder + "/" + kCheckpoint; }

}  // namespace run_file

}  // namespace kgsparse
