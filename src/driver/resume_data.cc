/*
 * Settles on a data folder by content, not by name: a candidate is accepted only when the
 * fingerprint of its input files equals the checkpoint's. The checkpoint's own folder is tried
 * first, then the one run.json records.
 */
#include "driver/resume_data.h"

#include <filesystem>
#include <iostream>

#include "loading/input_fingerprint.h"
#include "util/error.h"
#include "util/run_files.h"
#include "util/run_record.h"

namespace kgsparse {

namespace {

bool holds_the_inputs(const std::string& folder, std::uint64_t inputs) {
  std::error_code error;
  if (folder.empty() || !std::filesystem::is_directory(folder, error)) return false;
  try {
    return fingerprint_inputs(folder) == inputs;
  } catch (const Error&) {
    // An input that cannot be read makes the folder no match, so the search goes on.
    return false;
  }
}

}  // namespace

std::string resumed_data_folder(const Checkpoint& c, const std::string& output_dir, const std::string& fallback) {
  if (holds_the_inputs(c.data_dir, c.inputs)) return c.data_dir;
  std::string recorded;
  try {
    const std::string run = output_dir.empty() ? "." : output_dir;
    recorded = data_folder_of(RunRecord::read(run_file::record_in(run)), run);
  } catch (const Error&) {
  }
  if (!recorded.empty() && holds_the_inputs(recorded, c.inputs)) {
    std::cerr << "kgsparse: the data folder " << recorded << ", as run.json beside the checkpoint names it" << std::endl;
    return recorded;
  }
  // Neither folder matched; check_resume_point fingerprints the returned one again and refuses the
  // run.
  return c.data_dir.empty() ? fallback : c.data_dir;
}

}  // namespace kgsparse
