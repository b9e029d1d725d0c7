/*
 * Writes the reports of an evaluation and, through record_choice, enters its best model in the
 * run's run.json. record_choice locks the run folder, asks run_evaluation_files for the paths the
 * record names, writes those files with write_evaluation_files and edits the record last. An empty
 * path stands for a file not wanted throughout.
 */
#include "eval/recording.h"

#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "common/run_record_edit.h"
#include "eval/evaluation_plots.h"
#include "util/atomic_file.h"
#include "util/error.h"
#include "util/folder_lock.h"
#include "util/run_files.h"
#include "util/run_record.h"

namespace kgsparse {

namespace {

// A path of the record: as written when absolute, else relative to folder.
std::string path_in(const RunRecord& record, const std::string& key, const std::string& folder) {
  // The empty string tells the callers that the record names no such path. For folder runs/a, the
  // entry "../eval" becomes runs/eval, worked out on the text alone.
  if (!record.has(key)) return "";
  const std::filesystem::path path = record.string_of(key);
  return path.is_absolute() ? path.string() : (std::filesystem::path(folder) / path).lexically_normal().string();
}

}  // namespace

void write_evaluation_files(const EvaluationFiles& files, const Report& report) {
  if (!files.text.empty()) write_text_file(files.text, text_report(report));
  if (!files.json.empty()) write_text_file(files.json, json_report(report));
  if (!files.csv.empty()) write_text_file(files.csv, csv_epochs(report));
  if (!files.plots.empty()) write_plots(report, files.plots, files.log);
}

EvaluationFiles run_evaluation_files(const std::string& folder) {
  const RunRecord record = RunRecord::read(run_file::record_in(folder));
  const std::string evaluation = path_in(record, "evaluation", folder);
  // With all paths empty, write_evaluation_files writes nothing, and record_choice still edits the
  // record.
  if (evaluation.empty()) return {};
  std::string log = path_in(record, "train_log", folder);
  std::error_code error;
  // The error_code form returns false instead of throwing, so a log that is gone or cannot be
  // examined is dropped rather than stopping the evaluation.
  if (!log.empty() && !std::filesystem::is_regular_file(log, error)) log.clear();
  return {evaluation + "/evaluation.txt", evaluation + "/evaluation.json", evaluation + "/epochs.csv", evaluation,
          log};
}

void record_choice(const std::string& folder, const Report& report) {
  lock_folder_for_life(folder, false);  // held already when the evaluation began, or when it writes its plots there
  const EvaluationFiles files = run_evaluation_files(folder);
  if (!files.plots.empty()) {
    std::error_code error;
    // A folder that is there already is no error. It has to exist before it can be locked below.
    std::filesystem::create_directories(files.plots, error);
    if (error) throw Error(files.plots + ": cannot make the run's evaluation folder: " + error.message());
    lock_folder_for_life(files.plots);
  }
  // Done before the record is edited, so an exception while writing leaves the choice in run.json
  // as it was.
  write_evaluation_files(files, report);
  // report.best must be a valid index, so the report needs at least one epoch.
  const EpochRow& best = report.epochs[report.best];
  edit_run_record(folder, [&](RunRecord& record) {
    record.set_number("best_epoch", best.epoch);
    record.set_string("best_model", best.model);
    record.set_string("selected_by", report.select.empty() ? "none" : report.select);
    // Figures of an earlier choice that this one has not go with it.
    auto set_or_remove = [&](const char* key, bool has, double value) {
      if (has)
        record.set_number(key, value);
      else
        record.remove(key);
    };
    // The value counts only when its flag is true. If an earlier choice had ranks and this one has
    // none, best_valid_mrr and its companions are removed, not left beside a model they do not
    // describe.
    set_or_remove("best_valid_accuracy", report.classified, best.valid_accuracy);
    set_or_remove("best_test_accuracy", report.classified, best.test_accuracy);
    set_or_remove("best_valid_mrr", best.has_valid_link, best.valid_link.mrr);
    set_or_remove("best_valid_hits10", best.has_valid_link, best.valid_link.hits10);
    set_or_remove("best_valid_self_top", best.has_valid_link && best.valid_link.has_self_top,
                  best.valid_link.self_top);
  });
}

}  // namespace kgsparse
