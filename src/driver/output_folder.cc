/*
 * Readies the folder that a run writes to and settles settings.output_dir. With no folder given it
 * locks the working folder, clears a run's stale temporary files and leaves the path empty.
 * Otherwise it makes the named folder, locks it and, unless the run resumes, refuses one that
 * already holds a run's files.
 */
#include "driver/output_folder.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "model/epoch_files.h"
#include "util/atomic_file.h"
#include "util/error.h"
#include "util/folder_lock.h"
#include "util/run_files.h"

namespace kgsparse {

namespace {

namespace fs = std::filesystem;

// True for the name of an epoch file ("entity2vec.bern12") or the checkpoint.
bool is_run_file(const std::string& name) {
  if (name == run_file::kCheckpoint) return true;
  return std::any_of(epoch_file::kSavedStems.begin(), epoch_file::kSavedStems.end(),
                     [&](const char* stem) { return epoch_file::parse(name, stem).has_value(); });
}

}  // namespace

void prepare_output_folder(const GivenOptions& given, RunSettings& settings) {
  const std::string& dir = given.output;
  settings.output_dir.clear();
  if (dir.empty()) {
    // The working folder is the user's: of the temporary files that killed
    // processes left there, only those of a run's files go.
    lock_folder_for_life(".", false);
    // The record counts here but not in is_run_file, so a folder holding only a record is not
    // refused below.
    const auto of_a_run = [](const std::string& name) { return is_run_file(name) || name == run_file::kRecord; };
    remove_stale_temporary_files(".", of_a_run);
    return;
  }
  std::error_code error;
  // exists follows the link and symlink_status does not; together they single out a link whose
  // target is gone.
  if (fs::is_symlink(fs::symlink_status(dir, error)) && !fs::exists(dir, error))
    throw Error(ErrorKind::file, dir + ": cannot make the output folder: it is a link to nothing (" +
                fs::read_symlink(dir, error).string() + ")");
  fs::create_directories(dir, error);
  if (error || !fs::is_directory(dir))
    throw Error(ErrorKind::file, dir + ": cannot make the output folder: " + (error ? error.message() : "it exists and is not a folder"));
  // Ends in a slash so that file names can be appended: "out" becomes "out/", and "out/" stays.
  settings.output_dir = dir.back() == '/' ? dir : dir + "/";
  lock_folder_for_life(dir);
  if (settings.resume) return;
  std::vector<std::string> found;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
    std::string name = entry.path().filename().string();
    if (is_run_file(name)) found.push_back(name);
  }
  if (found.empty()) return;
  // Directory order is unspecified; sorting settles which file is named. Three files give the
  // first name "and 2 more".
  std::sort(found.begin(), found.end());
  throw Error(ErrorKind::state, dir + ": the folder holds the files of another run (" + found.front() +
              (found.size() > 1 ? " and " + std::to_string(found.size() - 1) + " more" : "") +
              "); give -resume to continue it, or another -output");
}

}  // namespace kgsparse
