/*
 * Defines the settings object that the program shares, and free functions that forward to it.
 */
#include "util/run_settings.h"
#include "util/run_files.h"

namespace kgsparse {

std::string version;
RunSettings run_settings;

// No separator is added: "out/" gives "out/kgsparse.checkpoint".
std::string RunSettings::checkpoint_path() const { return output_dir + run_file::kCheckpoint; }

bool is_saved_epoch(int e) { return run_settings.saves_epoch(e); }

std::string checkpoint_path() { return run_settings.checkpoint_path(); }

}  // namespace kgsparse
