#include "run/pipeline.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>

#include "common/judged_fingerprint.h"
#include "common/run_layout.h"
#include "common/run_record_edit.h"
#include "run/epoch_pruning.h"
#include "run/input_survey.h"
#include "run/pipeline_steps.h"
#include "run/recorded_settings.h"
#include "run/served_model.h"
#include "run/step_process.h"
#include "run/text_file.h"
#include "run/training_stretches.h"
#include "util/atomic_file.h"
#include "util/error.h"
#include "util/folder_lock.h"
#include "util/run_files.h"
#include "util/run_record.h"

namespace kgsparse {

namespace fs = std::filesystem;

namespace {

// The run folder's steps, run in order by run_pipeline.
class Pipeline {
 public:
  Pipeline(const PipelineOptions& o, const std::string& programs)
      : steps_(o, programs), runner_(o.output, o.command), training_(steps_, runner_) {}

  void set_options(const PipelineOptions& o) { steps_.set_options(o); }
  const PipelineSteps& steps() const { return steps_; }
  const TrainingStretches& training() const { return training_; }

  // A step of its own marker: skipped when done before.
  void once(const std::string& number, const Step& step) const {
    if (fs::exists(steps_.done_path(step.name))) {
      std::cerr << "kgsparse-run: [" << number << "] " << step.title << ": done before" << std::endl;
      return;
    }
    std::cerr << "kgsparse-run: [" << number << "] " << step.title << std::endl;
    runner_.run(step);
    write_text_file(steps_.done_path(step.name), "");
  }

  // The evaluation of every saved epoch and the start vectors, redone when
  // training went on since; run.json then records the pipeline's settings.
  void evaluate(const std::string& number, const std::vector<std::string>& settings) const {
    const std::string done = steps_.done_path("evaluate");
    // Done for this training and these data files (the held-out splits too).
    const std::string trained = std::to_string(training_.last_trained()) + " " + judged_data_fingerprint(data_);
    if (fs::exists(done) && text_of(done) == trained) {
      std::cerr << "kgsparse-run: [" << number << "] evaluation: done before" << std::endl;
      return;
    }
    std::cerr << "kgsparse-run: [" << number << "] evaluation" << std::endl;
    fs::remove(done);
    name_evaluation_files(model_);
    runner_.run(steps_.evaluate_step());
    const FolderLock model_lock(model_);
    edit_run_record(model_, [&](RunRecord& record) {
      for (const std::string& line : settings) {
        const std::size_t space = line.find(' ');
        record.set_string("pipeline " + line.substr(0, space),
                          space == std::string::npos ? "" : line.substr(space + 1));
      }
    });
    write_text_file(done, trained);
  }

  // Without --keep-last, the saved epochs that no choice needs go once
  // they are judged: the chosen, the last and those a patience reads again stay.
  void remove_unneeded(const std::string& select) const {
    if (!o_.keep_needed || o_.keep_last > 0 || o_.partitions > 0) return;
    const int every = o_.eval_every > 0 ? o_.eval_every : o_.save_every;
    std::optional<int> stretches_from;
    if (o_.patience > 0) {
      std::vector<std::pair<int, double>> figures;
      for (const EpochRow& j : training_.judgements(every)) figures.push_back({j.epoch, selected_figure(j, select)});
      std::sort(figures.begin(), figures.end());
      stretches_from = figures.empty() ? -1 : figures[best_judgement(figures)].first;
    }
    const FolderLock model_lock(model_);
    const RunRecord record = RunRecord::read(run_file::record_in(model_));
    std::vector<int> saved;
    for (long e : record.integers_of("saved")) saved.push_back(static_cast<int>(e));
    if (saved.empty()) return;
    const int best = record.has("best_epoch") ? record.whole_of("best_epoch", -1) : saved.back();
    const std::string said = remove_unneeded_epochs({model_, method_word(o_.method), steps_.removed_path()},
                                                    needed_epochs(saved, best, stretches_from, every));
    if (!said.empty()) std::cerr << "kgsparse-run: " << said << "; --keep-last 0 keeps every epoch" << std::endl;
  }

  // How long this kgsparse-run's steps took, by kind; empty if none ran.
  std::string times() const { return runner_.times(); }

  // The best model's figures, as the evaluation said them.
  std::string summary() const {
    std::string said;
    for (const std::string& line : lines_of(logs_ + "/evaluate.txt"))
      if (line.rfind("kgsparse-eval: best ", 0) == 0) said = line.substr(std::string("kgsparse-eval: ").size());
    return said;
  }

 private:
  PipelineSteps steps_;
  StepRunner runner_;
  TrainingStretches training_;
  // The steps' own, so that they follow their set_options.
  const PipelineOptions& o_ = steps_.options();
  const std::string &data_ = steps_.data(), &model_ = steps_.model(), &logs_ = steps_.logs();
};

// Makes and locks the run folder. With it locked, whoever still holds one
// of its folders is a step of a stopped run on its way out: its end is
// waited for.
void take_run_folder(const std::string& run) {
  std::error_code error;
  fs::create_directories(run_layout::logs_in(run), error);
  if (error) throw Error(ErrorKind::file, run + ": cannot make the run folder: " + error.message());
  lock_folder_for_life(run);
  for (const char* folder : run_layout::kFolders) {
    const long holder = wait_for_folder(run + folder, 30);
    if (holder >= 0)
      throw Error(run + folder + ": still held by " + process_named(holder) +
                  ", a step of a stopped run of this folder that has not ended in 30 seconds; end it, or wait");
  }
}

// The task, the figure and the resolved settings, before the steps that use them.
void announce(Task task, const std::string& select, const std::vector<std::string>& settings,
              const PipelineOptions& o) {
  const bool classification = task == Task::classification;
  std::cerr << "kgsparse-run: " << task_name(task) << " data ("
            << (classification ? "the validation split holds labelled negatives"
                               : "the validation split holds no labelled negatives")
            << (labels_of(o.output + "/data/valid.txt").positives
                    ? "): epochs judged by validation " + select
                    : std::string("; it holds no triples): no epoch is judged, the last one is the model"))
            << std::endl;
  std::string resolved;
  for (const std::string& line : settings)
    if (key_of(line) == "method")
      resolved += std::string(" --method ") + method_word(o.method);
    else if (key_of(line) != "input" && line.back() != ' ')
      resolved += " --" + line;
  std::cerr << "kgsparse-run: settings:" << resolved << std::endl;
}

}  // namespace

void run_pipeline(PipelineOptions o, const std::string& programs,
                  const std::function<bool(const std::string&)>& given) {
  const std::string run = o.output;
  // The input's layout and counts, before any step: a run the trainer
  // would refuse, or one on misread columns, stops here.
  check_input(survey_input(o), o, given);
  take_run_folder(run);
  if (o.eval_every > 0 && o.eval_every % o.save_every != 0)
    throw Error("--eval-every " + std::to_string(o.eval_every) + " is no multiple of --save-every " +
                std::to_string(o.save_every) + ": every judged epoch must be saved");
  // The import's inputs first, then, with the data's task known, the rest.
  const RecordedSettings recorded(run);
  recorded.settle_import(o);
  Pipeline pipeline(o, programs);
  std::error_code error;
  fs::create_directories(run_layout::evaluation_in(run), error);
  // What killed runs and steps left in the run folder goes.
  remove_stale_temporary_files(run);
  for (const char* folder : run_layout::kFolders) remove_stale_temporary_files(run + folder);

  pipeline.once("1/5", pipeline.steps().import_step());
  const Task task = task_of(pipeline.steps().data());
  apply_task_defaults(o, task, given);
  const std::string select = judged_by(o, task);
  fit_patience(o, pipeline.steps().data());
  o.keep_needed = !given("--keep-last");
  const std::vector<std::string> settings = pipeline_settings(o);
  recorded.settle_rest(o, settings);
  pipeline.set_options(o);
  announce(task, select, settings, o);

  pipeline.once("2/5", pipeline.steps().patterns_step());
  pipeline.once("3/5", pipeline.steps().init_step());
  pipeline.training().train("4/5", select);
  const auto say_times = [&] {
    if (const std::string times = pipeline.times(); !times.empty())
      std::cerr << "kgsparse-run: times: " << times << " (each step in " << run_layout::times_in(run) << ")" << std::endl;
  };
  if (o.judge_last) {
    pipeline.training().judge_last("5/5", select);
    return say_times();
  }
  pipeline.evaluate("5/5", settings);
  pipeline.remove_unneeded(select);
  const std::string summary = pipeline.summary();
  std::cerr << "kgsparse-run: done" << (summary.empty() ? "" : "; " + summary) << "\nkgsparse-run: the evaluation is "
            << run << "/evaluation/evaluation.txt, the model " << run << "/model (run.json)" << std::endl;
  say_times();
}

}  // namespace kgsparse
