/*
 * Fills in the evaluation paths of a model's run record and warns when a run already holds more
 * epochs than were asked for.
 */
#include "run/served_model.h"

#include <iostream>

#include "common/run_record_edit.h"
#include "util/folder_lock.h"
#include "util/run_files.h"
#include "util/run_record.h"

namespace kgsparse {

void name_evaluation_files(const std::string& model) {
  const FolderLock lock(model);
  // The lock is held from this check through the edit; a record that already has both names is
  // left as it is.
  const RunRecord record = RunRecord::read(run_file::record_in(model));
  if (record.has("evaluation") && record.has("train_log")) return;
  edit_run_record(model, [](RunRecord& r) {
    r.set_string("evaluation", "../evaluation");
    r.set_string("train_log", "../logs/train.log");
  });
}

void say_when_beyond(const std::string& number, int last, int epochs) {
  // Epochs count from 0, so with epochs 100 a last of 99 is silent and 119 speaks.
  if (last <= epochs - 1) return;
  std::cerr << "kgsparse-run: [" << number << "] the run already holds epochs 0 to " << last << ", more than --epochs "
            << epochs << " asks: they are kept, and the evaluation judges every saved epoch, so the model served "
            << "may be one past epoch " << epochs - 1 << "; a run of exactly " << epochs
            << " epochs needs another --output" << std::endl;
}

}  // namespace kgsparse
