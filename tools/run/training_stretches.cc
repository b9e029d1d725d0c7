/*
 * Trains a model up to its epoch limit, either in one go or in stretches with a validation
 * judgement after each, and ends early when the patience runs out. train() tidies what an earlier
 * run left, finds the last trained epoch and picks one of the two ways. Stretches run either
 * through one PausedStretches object, which trains and judges in this process's care, or as
 * separate trainer and judge steps through the StepRunner. The checkpoint, the judgements file and
 * the console logs in the run folder carry the state from one run to the next, so a stopped run
 * can go on.
 */
#include "run/training_stretches.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "common/figure_select.h"
#include "model/checkpoint.h"
#include "model/epoch_files.h"
#include "run/paused_stretches.h"
#include "run/served_model.h"
#include "run/text_file.h"
#include "util/atomic_file.h"
#include "util/error.h"
#include "util/number_text.h"
#include "util/run_files.h"
#include "util/run_record.h"

namespace kgsparse {

namespace fs = std::filesystem;

// Counts the judgements that came after the best one. With five judgements, the best at index 1
// and patience 3, 5 - 1 - 1 = 3 follow it and training stops. The empty list is ruled out first
// because size() - 1 is unsigned and would wrap around.
bool stopped_early(const std::vector<std::pair<int, double>>& judgements, int patience) {
  if (patience <= 0 || judgements.empty()) return false;
  return judgements.size() - 1 - best_judgement(judgements) >= static_cast<std::size_t>(patience);
}

// The strict comparison keeps the earliest of equal figures, so a tie counts as no improvement. An
// empty list gives 0, which is no valid index; callers that use the result as one need at least
// one judgement.
std::size_t best_judgement(const std::vector<std::pair<int, double>>& judgements) {
  std::size_t best = 0;
  for (std::size_t n = 1; n < judgements.size(); ++n)
    if (judgements[n].second > judgements[best].second) best = n;
  return best;
}

// Returns -1 when nothing can be continued: neither a checkpoint nor a partition round is there,
// or the run record can't be read. Callers rely on -1 so that last + 1 is the number of epochs
// trained.
int TrainingStretches::last_trained() const {
  if (!fs::exists(run_file::checkpoint_in(model_)) && !fs::exists(model_ + "/kgsparse.partitions/round")) return -1;
  try {
    return RunRecord::read(run_file::record_in(model_)).whole_of("last_epoch");
  } catch (const Error&) {
    return -1;
  }
}

// Before training goes on from the checkpoint: the console log becomes
// that of an uninterrupted run up to the checkpoint's epoch. Its epoch
// lines come from the log and from the log of a continue that was
// stopped itself, each once; the lines after the checkpoint go, since
// the trainer trains those epochs again. Every trainer run of the
// pipeline ends at a checkpoint, so once is enough.
void TrainingStretches::settle_console_log() const {
  const int upto = checkpoint_epoch(run_file::checkpoint_in(model_));
  std::string head;
  std::map<long, std::string> epochs;
  for (const std::string& path : {logs_ + "/train.log", logs_ + "/train-resumed.log"})
    for (const std::string& line : lines_of(path)) {
      if (line.rfind("epoch:", 0) != 0) {
        // Lines other than epochs are kept from the first log only, so a continued trainer's own
        // opening lines are not repeated.
        if (path == logs_ + "/train.log") head += line + "\n";
        continue;
      }
      const long epoch = std::atol(line.c_str() + 6);
      if (epoch <= upto) epochs.emplace(epoch, line);
    }
  std::string text = head;
  for (const auto& [epoch, line] : epochs) text += line + "\n";
  if (text != text_of(logs_ + "/train.log")) write_text_file(logs_ + "/train.log", text);
  // Removed only after the merged log is written: a stop in between leaves the lines in both
  // files, and the next call merges them to the same text.
  fs::remove(logs_ + "/train-resumed.log");
}

void TrainingStretches::train_to(int epochs) const {
  // A partitioned run continues from the record of its last round.
  const bool resumes = fs::exists(run_file::checkpoint_in(model_)) || fs::exists(model_ + "/kgsparse.partitions/round");
  // Whether the run resumes is settled before the step starts, since training itself leaves a
  // checkpoint; it is needed again below to know if the console must be joined.
  const Step step = steps_.train_step(epochs, resumes);
  runner_.run(step, "to epoch " + std::to_string(epochs - 1));
  if (resumes) follow_on_console(step.out);
}

// One console log of the whole training: the continued epochs (of the
// console at out) after the first ones.
void TrainingStretches::follow_on_console(const std::string& out) const {
  std::string lines;
  for (const std::string& line : lines_of(out))
    if (line.rfind("epoch:", 0) == 0) lines += line + "\n";
  // A stop between this write and the removal leaves the epoch lines in both logs;
  // settle_console_log later keeps one of each.
  write_text_file(logs_ + "/train.log", text_of(logs_ + "/train.log") + lines);
  fs::remove(out);
}

// KGSPARSE_RUN_STRETCHES=apart keeps each stretch a trainer run of its own
// and each judgement a kgsparse-eval, the way the two are held to the same
// bytes; a partitioned run, which ends after each stretch's last round,
// always goes so.
std::optional<EvalOptions> TrainingStretches::judged_here() const {
  const char* apart = std::getenv("KGSPARSE_RUN_STRETCHES");
  // No options means that stretches and judgements run as programs of their own.
  if (o_.partitions > 0 || o_.size < 1 || (apart != nullptr && std::string(apart) == "apart")) return std::nullopt;
  EvalOptions judge;
  judge.data = data_;
  judge.model_dir = model_;
  judge.method = method_word(o_.method);
  judge.select = o_.select;
  judge.threads = o_.threads;
  judge.candidates = o_.candidates;
  judge.judgements = steps_.judgements_path();
  judge.removed = steps_.removed_path();
  judge.size = o_.size;
  judge.size_given = true;
  judge.epochs_only = true;
  return judge;
}

std::unique_ptr<PausedStretches> TrainingStretches::paused_stretches() const {
  // A null result tells train_in_stretches to use train_to and judge instead.
  const std::optional<EvalOptions> judge = judged_here();
  return judge ? std::make_unique<PausedStretches>(*judge) : nullptr;
}

void TrainingStretches::stretch_to(PausedStretches& stretches, int epochs) const {
  const Step step = steps_.train_step(epochs, fs::exists(run_file::checkpoint_in(model_)));
  runner_.note(step);
  const auto start = std::chrono::steady_clock::now();
  if (!stretches.train_to(epochs, {step.program, step.args, step.out, step.err})) {
    // Collects the trainer's exit first: a failing status throws from there with the last error of
    // its log. The error below is thus left for a trainer that ended with status 0 but short of
    // the epoch.
    end_stretches(stretches);
    throw Error("the " + step.title + " step ended before epoch " + std::to_string(epochs - 1) + "; see " + step.err);
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  runner_.add_time(step.name, "to epoch " + std::to_string(epochs - 1), took.count());
}

EpochRow TrainingStretches::judge_here(PausedStretches& stretches, int epoch, bool saved, double before) const {
  runner_.note(steps_.judge_step(epoch));
  const auto start = std::chrono::steady_clock::now();
  // Epoch -1 stands for the start vectors. A saved epoch is one judged later than its training;
  // otherwise the trainer is paused at the very epoch to be judged.
  const EpochRow row = epoch < 0 ? stretches.judge_start()
                       : saved   ? stretches.judge_saved(epoch)
                                 : stretches.judge_paused(epoch);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  // before adds the seconds spent loading the judge's data, which passed ahead of this clock.
  runner_.add_time("judge", EpochId::of(epoch).name(), before + took.count());
  return row;
}

void TrainingStretches::end_stretches(PausedStretches& stretches) const {
  if (!stretches.started()) return;
  // finish() yields the trainer's exit status, and settle throws if it is not 0. The logs are
  // joined only after that, so a failed continue keeps its own log for settle_console_log to merge
  // on the next run.
  const int status = stretches.finish();
  const TrainerCommand& c = stretches.command();
  runner_.settle({"train", "training", c.program, c.args, c.out, c.err}, status);
  if (c.out != logs_ + "/train.log") follow_on_console(c.out);
}

std::vector<EpochRow> TrainingStretches::judgements(int every) const {
  // With every 20 this takes epochs 19, 39 and so on, and also -1, the start vectors, since 0 % 20
  // is 0.
  return current_judgements(judged_files(), [&](int epoch) { return (epoch + 1) % every == 0; });
}

// Judges the epoch on the validation split.
EpochRow TrainingStretches::judge(int epoch) const {
  runner_.run(steps_.judge_step(epoch), EpochId::of(epoch).name());
  // The judging program hands back no figures, only a status; its result is read from the
  // judgements file, and a step that succeeded without leaving a current row there is an error.
  const std::optional<EpochRow> row = current_judgement(judged_files(), epoch);
  if (!row) throw Error(steps_.judgements_path() + ": the judgement of epoch " + std::to_string(epoch) + " is missing");
  return *row;
}

RunJudgementFiles TrainingStretches::judged_files() const {
  return {steps_.judgements_path(), data_, model_, method_word(o_.method), o_.size, o_.candidates};
}

void TrainingStretches::train(const std::string& number, const std::string& select) const {
  if (fs::exists(run_file::checkpoint_in(model_)))
    settle_console_log();
  else
    fs::remove(steps_.removed_path());  // of a run of this folder before, trained anew
  // Read before either way of training starts, as both decide from it where to go on, or whether
  // anything is left to do.
  const int last = last_trained();
  say_when_beyond(number, last, o_.epochs);
  if (o_.patience == 0) return train_at_once(number, last);
  train_in_stretches(number, select, last);
}

void TrainingStretches::train_at_once(const std::string& number, int last) const {
  // A note of an early stop from a run with a patience no longer holds once training goes on
  // without one.
  fs::remove(steps_.stopped_path());
  if (last >= o_.epochs - 1) {
    std::cerr << "kgsparse-run: [" << number << "] training: done before" << std::endl;
    return;
  }
  std::cerr << "kgsparse-run: [" << number << "] training" << (last >= 0 ? " (continued from its checkpoint)" : "")
            << std::endl;
  train_to(o_.epochs);
}

// Gathers the judgements on record, makes up those that are lacking, then alternates between the
// patience check, a stretch of training and its judgement. A continued run therefore reaches the
// same decision from recorded figures before it trains anything.
void TrainingStretches::train_in_stretches(const std::string& number, const std::string& select, int last) const {
  const int every = o_.eval_every > 0 ? o_.eval_every : o_.save_every;
  std::vector<EpochRow> judged = judgements(every);
  auto judged_already = [&](int epoch) {
    return std::any_of(judged.begin(), judged.end(), [&](const EpochRow& j) { return j.epoch == epoch; });
  };
  auto say = [&](const EpochRow& j) {
    std::cerr << "kgsparse-run: [" << number << "] " << j.id().name() << ": validation "
              << figure_name(select_of(select).value())
              << " " << format_double(selected_figure(j, select)) << std::endl;
  };
  // The paused trainer's judge loads the data once, when first needed; the
  // time it takes is judging's, counted with the next judgement.
  std::unique_ptr<PausedStretches> in_process;
  bool tried_in_process = false;
  double loading = 0;
  auto stretches = [&]() -> PausedStretches* {
    // A flag of its own is needed because a null in_process is also a valid answer, and must not
    // be asked for again.
    if (!tried_in_process) {
      const auto start = std::chrono::steady_clock::now();
      in_process = paused_stretches(), tried_in_process = true;
      loading = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return in_process.get();
  };
  auto judge_in_process = [&](int epoch, bool saved) {
    // exchange hands the loading time over once and leaves 0 for later judgements. Each caller has
    // already called stretches(), so loading is set whichever argument is evaluated first.
    return judge_here(*stretches(), epoch, saved, std::exchange(loading, 0.0));
  };
  if (!judged_already(-1))
    judged.push_back(stretches() ? judge_in_process(-1, false) : judge(-1)), say(judged.back());
  // Judgements a stop left undone, from the files.
  for (int e = every - 1; e <= last; e += every)
    if (!judged_already(e) &&
        fs::exists(model_ + "/" + epoch_file::name(epoch_file::kRelations, method_word(o_.method), e)))
      judged.push_back(stretches() ? judge_in_process(e, true) : judge(e)), say(judged.back());
  for (;;) {
    if (last >= o_.epochs - 1) break;  // the end of the run comes before a stop
    // Judgements made up late are appended out of order, while the patience counts by position in
    // the list, so they are sorted by epoch before each check.
    std::sort(judged.begin(), judged.end(), [](const EpochRow& a, const EpochRow& b) { return a.epoch < b.epoch; });
    // Checked before each stretch, so a run that stopped early stops again at once unless its
    // patience was raised.
    if (const std::string why = why_stopped(judged, select, last); !why.empty()) {
      if (in_process) end_stretches(*in_process);
      write_text_file(steps_.stopped_path(), why);
      std::cerr << "kgsparse-run: [" << number << "] training " << why << std::flush;
      return;
    }
    // The next multiple of every above what is trained, capped by the epoch limit. With every 20,
    // a last of -1 gives 20, 29 gives 40 and 39 gives 60; with 50 epochs, that last stretch ends
    // at 50.
    const int next = std::min(o_.epochs, (last + 1) / every * every + every);
    std::cerr << "kgsparse-run: [" << number << "] training to epoch " << next - 1
              << (last >= 0 ? " (continued from its checkpoint)" : "") << std::endl;
    if (stretches())
      stretch_to(*stretches(), next);
    else
      train_to(next);
    // next is a count of epochs and last an index, hence the 1 between them.
    last = next - 1;
    if (!judged_already(last))
      judged.push_back(in_process ? judge_in_process(last, false) : judge(last)), say(judged.back());
  }
  // The trainer's end is settled before the stop note goes, so a failure throws here and leaves
  // the note in place.
  if (in_process) end_stretches(*in_process);
  fs::remove(steps_.stopped_path());
}

// Returns the reason as a full line, for both the stop file and the console, or an empty string to
// train on. It needs judged in epoch order and last as the epoch reached, which may lie past the
// last one judged.
std::string TrainingStretches::why_stopped(const std::vector<EpochRow>& judged, const std::string& select,
                                           int last) const {
  std::vector<std::pair<int, double>> figures;
  for (const EpochRow& j : judged) figures.push_back({j.epoch, selected_figure(j, select)});
  if (!stopped_early(figures, o_.patience)) return "";
  const std::size_t best = best_judgement(figures);
  const std::string best_name = EpochId::of(figures[best].first).in_sentence();
  return "stopped after epoch " + std::to_string(last) + ": " + std::to_string(o_.patience) +
         " judgements in a row did not improve the validation " + select + " of " + best_name + " (" +
         format_double(figures[best].second) + "); a larger --patience continues it\n";
}

// The last epoch judged from its files, here as a paused epoch is (or by
// kgsparse-eval where stretches are judged apart).
void TrainingStretches::judge_last(const std::string& number, const std::string& select) const {
  const int last = o_.epochs - 1;
  const std::optional<EvalOptions> here = judged_here();
  if (!here) return say_last(number, select, judge(last));
  runner_.note(steps_.judge_step(last));
  const auto start = std::chrono::steady_clock::now();
  // The judge is built inside the timed span, so loading its data counts as judging here too.
  const EpochRow row = EpochJudge(*here).judge_files(last);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  runner_.add_time("judge", EpochId::of(last).name(), took.count());
  say_last(number, select, row);
}

void TrainingStretches::say_last(const std::string& number, const std::string& select, const EpochRow& row) const {
  std::cerr << "kgsparse-run: [" << number << "] epoch " << row.epoch << ": validation " << select << " "
            << format_double(selected_figure(row, select)) << std::endl;
}

}  // namespace kgsparse
