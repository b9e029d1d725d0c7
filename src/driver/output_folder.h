// The folder a run writes its epoch files and checkpoint into.
#pragma once

#include <string>

#include "driver/options.h"
#include "util/run_settings.h"

namespace kgsparse {

// Makes the folder named by -output (with its parents), sets
// settings.output_dir to it, locks it for the run's life (refusing a folder
// that another run holds), and refuses a folder that already holds the
// epoch files or checkpoint of another run unless the run resumes. Without
// -output the working folder is locked and used as it is.
void prepare_output_folder(const GivenOptions& given, RunSettings& settings);

}  // namespace kgsparse
