/*
 * Changes a run's record by a read, the caller's edit and a write; an edit that throws writes
 * nothing.
 */
#include "common/run_record_edit.h"

#include "util/run_files.h"

namespace kgsparse {

RunRecord edit_run_record(const std::string& folder, const std::function<void(RunRecord&)>& edit) {
  const std::string path = run_file::record_in(folder);
  RunRecord record = RunRecord::read(path);
  edit(record);
  record.write(path);
  return record;
}

}  // namespace kgsparse
