// Where a resumed run finds its data folder when -data is not given: the
// folder the checkpoint names, as the first run gave it, while it holds the
// checkpoint's inputs; else the folder that run.json beside the checkpoint
// names relative to the run's own folder, which moves with it, so that a
// moved run resumes from any working folder.
#pragma once

#include <string>

#include "model/checkpoint.h"

namespace kgsparse {

// The data folder of the resumed run in output_dir ("" for the working
// folder, else ending in '/'); fallback when neither names one.
std::string resumed_data_folder(const Checkpoint& c, const std::string& output_dir, const std::string& fallback);

}  // namespace kgsparse
