#include "util/run_settings.h"
#include "util/run_files.h"

namespace kgsparse {

std::string version;
RunSettings run_settings;

bool is_saved_epoch(int e) { return (e + 1) % run_settings.save_every == 0 || e == run_settings.epochs - 1; }

std::string checkpoint_path() { return run_settings.output_dir + run_file::kCheckpoint; }

}  // namespace kgsparse
