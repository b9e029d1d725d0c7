#include "eval/evaluation.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "common/judged_fingerprint.h"
#include "common/model_files.h"
#include "common/relation_stats.h"
#include "eval/classification.h"
#include "eval/evaluation_plots.h"
#include "eval/judgements.h"
#include "eval/link_prediction.h"
#include "eval/model_judgement.h"
#include "eval/recording.h"
#include "eval/removed_epochs.h"
#include "eval/report.h"
#include "eval/summary.h"
#include "model/epoch_files.h"
#include "model/model.h"
#include "util/atomic_file.h"
#include "util/error.h"
#include "util/folder_lock.h"
#include "util/format_text.h"
#include "util/number_text.h"
#include "util/progress_line.h"
#include "util/run_files.h"
#include "util/run_record.h"

namespace kgsparse {

namespace {

// "N", "A:B:S" (A to B by S) or a comma list of either, as ranges: a range
// of a billion epochs is three numbers, not a list.
struct EpochRange {
  long long first, last, step;
};

std::vector<EpochRange> parse_epochs(const std::string& spec) {
  auto bad = [&] { return Error("--epochs: '" + spec + "' is not N, A:B:STEP or a comma list of them"); };
  std::vector<EpochRange> ranges;
  std::istringstream parts(spec);
  for (std::string part; std::getline(parts, part, ',');) {
    std::vector<std::string> numbers;
    std::istringstream fields(part);
    for (std::string n; std::getline(fields, n, ':');) numbers.push_back(n);
    if (!part.empty() && part.back() == ':') throw bad();
    if (numbers.size() != 1 && numbers.size() != 3) throw bad();
    long long v[3] = {0, 0, 1};
    for (std::size_t n = 0; n < numbers.size(); ++n)
      if (!parse_whole(numbers[n], 0, 2147483647LL, v[n])) throw bad();
    if (numbers.size() == 1) v[1] = v[0];
    if (v[1] < v[0] || v[2] < 1) throw bad();
    ranges.push_back({v[0], v[1], v[2]});
  }
  if (ranges.empty()) throw bad();
  return ranges;
}

// Calls judge(epoch) for every epoch of the ranges, in order; a range's
// last epoch is judged too when it is off the step but saved.
template <class Saved, class Judge>
void for_each_epoch(const std::vector<EpochRange>& ranges, Saved saved, Judge judge) {
  for (const EpochRange& r : ranges) {
    long long e = r.first;
    for (; e <= r.last; e += r.step) judge(static_cast<int>(e));
    if (e - r.step != r.last && saved(static_cast<int>(r.last))) judge(static_cast<int>(r.last));
  }
}

std::string folder_of(const std::string& file) {
  const std::filesystem::path parent = std::filesystem::path(file).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

// Makes the folder an output goes into, and locks it, before any work.
void prepare_output(const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder))
    throw Error(ErrorKind::file, folder + ": cannot make the output folder: " + (error ? error.message() : "it is not a folder"));
  lock_folder_for_life(folder);
}

// Whether all four files of epoch e stand in the model folder.
bool epoch_is_whole(const EvalOptions& o, int e) {
  std::error_code error;
  for (const char* stem : epoch_file::kStems)
    if (!std::filesystem::exists(o.model_dir + "/" + epoch_file::name(stem, o.method, e), error)) return false;
  return true;
}

}  // namespace

void take_run_record(EvalOptions& o, const RunRecord& record) {
  if (o.data.empty()) {
    o.data = data_folder_of(record, o.run);
    check_data_fingerprints(record, o.run, o.data);
  }
  if (o.model_dir.empty()) o.model_dir = o.run;
  o.method = record.string_of("method");
  const std::vector<long> saved = record.integers_of("saved");
  if (o.epochs.empty()) o.epochs = "saved";
  std::string list;
  o.all_saved = o.epochs == "saved";
  if (o.epochs == "saved") {
    for (long e : saved) {
      if (!list.empty()) list += ',';
      list += std::to_string(e);
    }
  } else if (o.epochs == "last") {
    if (!saved.empty()) list = std::to_string(saved.back());
  } else if (o.epochs == "best") {
    if (!record.has("best_epoch")) throw Error(o.run + "/run.json: no best epoch yet: judge --epochs saved first");
    const int best = record.whole_of("best_epoch", -1);
    if (best < 0) {
      o.start = true;  // the start vectors won
      o.epochs.clear();
      return;
    }
    list = std::to_string(best);
  } else {
    return;
  }
  if (list.empty()) throw Error(o.run + "/run.json: the run has saved no epoch yet");
  o.epochs = list;
}

namespace {

// Every epoch a look listed went before it was read: a run that trains
// there has moved on, and its record lists newer ones.
struct EveryEpochRemoved : Error {
  using Error::Error;
};

// The size of every model judged: the epoch files', which a given --size
// must match; the start vectors alone take --size, or else their values per
// line. Every output path is made and locked first, before the work.
int judged_size(const EvalOptions& o, const std::vector<EpochRange>& epochs) {
  if (!o.start && (o.model_dir.empty() || epochs.empty()))
    throw Error("give --model-dir and --epochs, or --start (see --help)");
  for (const std::string& file : {o.csv, o.json_file})
    if (!file.empty()) prepare_output(folder_of(file));
  if (!o.plots.empty()) prepare_output(o.plots);
  // The judgements file's folder too: a run that starts while this one ends waits for it.
  if (!o.judgements.empty()) prepare_output(folder_of(o.judgements));
  if (!o.log.empty()) require_regular_file(o.log);
  if (epochs.empty()) {
    if (o.size_given) return o.size;
    const int found = start_vector_size(o.data);
    return found > 0 ? found : o.size;
  }
  // A look at a run that trains takes the size from the first epoch still there.
  int first = static_cast<int>(epochs.front().first);
  std::error_code error;
  for (const EpochRange& r : epochs)
    if (o.all_saved && !o.record &&
        std::filesystem::exists(o.model_dir + "/" + epoch_file::name(epoch_file::kRelations, o.method, r.first), error)) {
      first = static_cast<int>(r.first);
      break;
    }
  check_epoch_exists(o.model_dir, o.method, first);
  const int size = epoch_size(o.model_dir, o.method, first);
  if (o.size_given && o.size != size)
    throw Error("--size " + std::to_string(o.size) + ": the epoch files of " + o.model_dir + " are of size " +
                std::to_string(size));
  return size;
}

void load_model(Model& model, const EvalOptions& o, int epoch, int size, const EvalData& d) {
  if (epoch < 0)
    load_start_vectors(model, o.data, size, d);
  else
    load_epoch(model, o.model_dir, o.method, epoch, size, d);
}

// The rows of the epochs the run removed after judging them, from the
// judgements file where it holds them for the files they had, among the
// judged rows in epoch order: the table of a run is the same before and
// after it removes an epoch. Returns the epochs whose rows the file keeps
// (those of the table too when every saved epoch is judged).
std::set<int> list_removed_epochs(const EvalOptions& o, const JudgementFile& before, Report& report,
                                  std::vector<Classification>& results, std::vector<bool>& judged_before) {
  std::set<int> listed;
  if (o.removed.empty() || o.judgements.empty()) return listed;
  std::set<int> judged;
  for (const EpochRow& row : report.epochs) judged.insert(row.epoch);
  for (const RemovedEpoch& e : read_removed_epochs(o.removed)) {
    if (judged.count(e.epoch) > 0) continue;  // its files are back: judged from them
    const EpochRow* row = before.find(EpochId::of(e.epoch), e.model_key);
    if (!row) {
      warn(o.removed + ": epoch " + std::to_string(e.epoch) + " was removed and " + o.judgements +
           " holds no judgement of its files: left out");
      continue;
    }
    listed.insert(e.epoch);  // its row stays in the judgements file
    if (!o.all_saved) continue;
    report.epochs.push_back(*row);
    results.emplace_back();
    judged_before.push_back(true);
    judged.insert(e.epoch);
  }
  std::vector<std::size_t> order(report.epochs.size());
  for (std::size_t n = 0; n < order.size(); ++n) order[n] = n;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return report.epochs[a].epoch < report.epochs[b].epoch; });
  std::vector<EpochRow> rows;
  std::vector<Classification> sorted_results;
  std::vector<bool> sorted_before;
  for (std::size_t n : order) {
    rows.push_back(report.epochs[n]);
    sorted_results.push_back(results[n]);
    sorted_before.push_back(judged_before[n]);
  }
  report.epochs = std::move(rows);
  results = std::move(sorted_results);
  judged_before = std::move(sorted_before);
  return listed;
}

// Judges every model of o in turn (the start vectors first) into the
// report's epoch table, and picks the best by the selected figure: the
// first of equally good ones.
void judge_models(const EvalOptions& o, const std::vector<EpochRange>& epochs, int size, const EvalData& d,
                  const KnownPositives& known, Model& model, Report& report) {
  const int relations = static_cast<int>(d.relations.size());
  std::vector<Classification> results;
  std::vector<bool> judged_before;
  // Models judged before are known by the fingerprints of their files and of the data.
  const bool keeps = !o.judgements.empty();
  JudgementFile before(o.judgements, judgement_conditions(o.ties, o.seed, report.valid_link, o.candidates),
                       keeps ? judged_data_fingerprint(o.data) : "");
  auto judge = [&](EpochId id) {
    const std::string name = id.name();
    const int epoch = id.number();
    const std::string key = !keeps      ? ""
                            : epoch < 0 ? start_vectors_fingerprint(o.data, size)
                                        : epoch_fingerprint(o.model_dir, o.method, epoch);
    if (const EpochRow* row = keeps ? before.find(id, key) : nullptr) {
      report.epochs.push_back(*row);
      results.emplace_back();
      judged_before.push_back(true);
      return;
    }
    if (FILE* line = progress_stream()) {
      std::fprintf(line, "\r\033[Kkgsparse-eval: %s", name.c_str());
      std::fflush(line);
    }
    load_model(model, o, epoch, size, d);
    results.emplace_back();
    report.epochs.push_back(judge_model(model, name, epoch, o, d, known, report, results.back()));
    judged_before.push_back(false);
    if (keeps) before.add(report.epochs.back(), key);
  };
  report.start_matrices = o.start && holds_start_matrices(o.data);
  if (o.start) judge(EpochId::start_vectors());
  auto saved = [&](int e) {
    std::error_code error;
    return std::filesystem::exists(o.model_dir + "/" + epoch_file::name(epoch_file::kRelations, o.method, e), error);
  };
  // Without a model folder there is nothing to tell.
  // The rows of epochs since removed go, but for those the run removed on purpose.
  std::set<int> listed;
  auto kept = [&](const EpochRow& row) {
    return row.epoch < 0 || o.model_dir.empty() || saved(row.epoch) || listed.count(row.epoch) > 0;
  };
  // A look at a run that trains (no --record) passes over an epoch that
  // its --keep-last removed since run.json listed it, before or while it
  // was read.
  const bool look = o.all_saved && !o.record;
  auto whole = [&](int e) { return epoch_is_whole(o, e); };
  auto removed = [&](int e) {
    warn(o.model_dir + ": epoch " + std::to_string(e) + " was removed while judging (a run trains there): left out");
  };
  for_each_epoch(epochs, saved, [&](int e) {
    if (look && !whole(e)) return removed(e);
    check_epoch_exists(o.model_dir, o.method, e);
    try {
      judge(EpochId::of(e));
    } catch (const Error&) {
      if (!look || whole(e)) throw;
      removed(e);
    }
  });
  listed = list_removed_epochs(o, before, report, results, judged_before);
  if (report.epochs.empty()) throw EveryEpochRemoved(o.model_dir + ": every epoch to judge was removed while judging");
  if (FILE* line = progress_stream()) {
    std::fputc('\n', line);
    std::fflush(line);
  }
  report.best = static_cast<int>(report.epochs.size()) - 1;
  if (!report.select.empty()) report.best = static_cast<int>(best_of(report.epochs, report.select));
  if (listed.count(report.epochs[report.best].epoch) > 0)
    throw Error(o.removed + ": the best model, epoch " + std::to_string(report.epochs[report.best].epoch) +
                ", was removed: its files are needed to serve it");
  if (keeps) before.write(kept);
  // The best model's thresholds per relation, when its row was judged before.
  if (judged_before[report.best] && report.classified) {
    load_model(model, o, report.epochs[report.best].epoch, size, d);
    results[report.best] = classify(model, d.valid, d.test, relations);
  }
  report.classification = results[report.best];
  for (int r = 0; r < relations && report.classified; ++r)
    if (!report.classification.from_validation[r])
      report.notes.push_back("relation " + d.relations[r] +
                             " has no validation triples: the overall threshold is used");
}

// Link prediction of the best model, grouped by relation and category.
void rank_best(const EvalOptions& o, int size, EvalData& d, const KnownPositives& known, Model& model, Report& report) {
  load_model(model, o, report.epochs[report.best].epoch, size, d);
  auto progress = [](long done, long total) {
    if (FILE* line = progress_stream()) {
      std::fprintf(line, "\r\033[Kkgsparse-eval: link prediction, %ld of %ld test triples", done, total);
      std::fflush(line);
    }
  };
  std::vector<Ranks> ranks = ranks_of(model, o, d.test, d, known, progress);
  if (FILE* line = progress_stream()) {
    std::fputc('\n', line);
    std::fflush(line);
  }
  std::vector<std::string> categories;
  for (const RelationStats& s : relation_stats(d.train, static_cast<int>(d.relations.size())))
    categories.push_back(s.category());
  report.link = true;
  report.ties = o.ties == "mean" ? "mean of optimistic and pessimistic rank" : o.ties + " rank";
  // A draw of every other entity is the ranking against all of them.
  const bool all_drawn = o.candidates >= static_cast<long>(d.entities.size()) - 1;
  report.candidates = all_drawn ? 0 : o.candidates;
  report.candidates_given = all_drawn ? o.candidates : 0;
  report.link_groups = group_ranks(d.test, ranks, d.relations, categories);
}

// The report on standard output, in the files given, and, with --record,
// as the run's: its best model in run.json and its evaluation files.
void write_results(const EvalOptions& o, const Report& report) {
  std::fputs((o.json ? json_report(report) : text_report(report)).c_str(), stdout);
  std::fflush(stdout);
  write_evaluation_files({"", o.json_file, o.csv, o.plots, o.log}, report);
  const EpochRow& best = report.epochs[report.best];
  if (o.record) record_choice(o.run, report);
  if (!report.select.empty()) {
    const std::string figures = summary_figures(report);
    std::fprintf(stderr, "kgsparse-eval: best %s by %s (%s): %s%s\n", best.model.c_str(), report.select.c_str(),
                 report.select_why.c_str(), figures.c_str(), o.plots.empty() ? "" : ("; plots in " + o.plots).c_str());
  }
}

}  // namespace

void evaluate(const EvalOptions& o) {
  if (o.record) {
    if (o.run.empty()) throw Error("--record records the choice in a run's folder: give --run");
    if (!o.all_saved)
      throw Error("--record: a run's choice is made among all its saved epochs: leave --epochs out, or give saved");
    // Held from now on: refused at once, not after the work, while another writes there.
    lock_folder_for_life(o.run, false);
  }
  std::vector<EpochRange> epochs = o.epochs.empty() ? std::vector<EpochRange>{} : parse_epochs(o.epochs);
  const int size = judged_size(o, epochs);
  Report report;
  bool labelled_negatives = false;
  EvalData d = judged_data(o, size, report, labelled_negatives);
  choose_selection(o, d, labelled_negatives, report);
  Model model;  // each model judged in turn
  // The positives that filtered ranks leave out, for validation and test alike.
  const KnownPositives known({&d.train, &d.valid, &d.test});
  // A look at a run that trains may find the model it chose removed by the
  // run's --keep-last before it is read again: it chooses anew among the
  // epochs still there.
  // One whose listed epochs all went reads the run's record again.
  const bool look = o.all_saved && !o.record;
  EvalOptions now = o;
  for (int attempt = 0;; ++attempt) {
    Report tried = report;
    try {
      judge_models(now, epochs, size, d, known, model, tried);
      if (!o.no_link && !o.epochs_only) rank_best(now, size, d, known, model, tried);
      report = std::move(tried);
      break;
    } catch (const EveryEpochRemoved&) {
      if (!look || attempt >= 3 || o.run.empty()) throw;
      warn(o.model_dir + ": every epoch listed was removed while judging (a run trains there): reading its record again");
      now.epochs.clear();
      take_run_record(now, RunRecord::read(run_file::record_in(o.run)));
      epochs = parse_epochs(now.epochs);
    } catch (const Error&) {
      const int chosen = tried.epochs.empty() ? -1 : tried.epochs[tried.best].epoch;
      if (!look || attempt >= 3 || chosen < 0 || epoch_is_whole(o, chosen)) throw;
      warn(o.model_dir + ": the chosen epoch " + std::to_string(chosen) +
           " was removed while it was read (a run trains there): choosing again");
    }
  }
  write_results(o, report);
}

}  // namespace kgsparse
