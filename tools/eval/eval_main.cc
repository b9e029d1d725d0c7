// kgsparse-eval: judges trained models by triple classification and link
// prediction, across epochs, with tables, JSON, CSV and SVG plots.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "common/options.h"
#include "common/relation_stats.h"
#include "eval/classification.h"
#include "eval/link_prediction.h"
#include "eval/model_files.h"
#include "eval/report.h"
#include "eval/svg_plot.h"
#include "util/atomic_file.h"
#include "util/error.h"
#include "util/folder_lock.h"
#include "util/number_text.h"
#include "util/run_record.h"
#include "util/shape_limits.h"

namespace {

struct EvalOptions {
  std::string data, model_dir, epochs, method = "bern", ties = "mean", csv, log, plots, run;
  bool start = false, no_link = false, json = false;
  int size = kDefaultSize;
  bool size_given = false;
  bool all_saved = false;  // --run with --epochs saved: the best epoch is the run's
  int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  unsigned seed = 1;
};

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

// With --run: the data folder, the method and the epochs from run.json,
// where the command line does not give them. "saved", "last" and "best"
// name epochs of the run.
void take_run_record(EvalOptions& o, const RunRecord& record) {
  if (o.data.empty()) o.data = record.string_of("data");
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
    list = std::to_string(static_cast<long>(record.number_of("best_epoch")));
  } else {
    return;
  }
  if (list.empty()) throw Error(o.run + "/run.json: the run has saved no epoch yet");
  o.epochs = list;
}

// Makes the folder an output goes into, and locks it, before any work.
void prepare_output(const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder))
    throw Error(folder + ": cannot make the output folder: " + (error ? error.message() : "it is not a folder"));
  lock_folder_for_life(folder);
}

bool has_negatives(const std::vector<IdTriple>& split) {
  for (const IdTriple& t : split)
    if (t.label == -1) return true;
  return false;
}

void write_text(const std::string& path, const std::string& text) {
  AtomicFile out(path);
  std::fputs(text.c_str(), out.get());
  out.close();
  out.commit();
}

std::vector<std::pair<double, double>> loss_curve(const std::string& log) {
  require_regular_file(log);
  std::ifstream in(log);
  if (!in) throw Error(log + ": cannot open: " + system_reason());
  std::vector<std::pair<double, double>> points;
  for (std::string line; std::getline(in, line);) {
    int epoch;
    double loss;
    if (std::sscanf(line.c_str(), "epoch:%d %lf", &epoch, &loss) == 2) points.push_back({epoch, loss});
  }
  return points;
}

EpochRow row_of(const std::string& model, int epoch, const Classification& c) {
  return {model,
          epoch,
          c.valid_all.accuracy(),
          c.test_all.accuracy(),
          c.test_all.precision(),
          c.test_all.recall(),
          c.test_all.f1(),
          c.valid_all.has_accuracy(),
          c.test_all.has_accuracy(),
          c.test_all.has_precision(),
          c.test_all.has_recall(),
          c.test_all.has_f1()};
}

int run(const EvalOptions& o) {
  std::vector<EpochRange> epochs = o.epochs.empty() ? std::vector<EpochRange>{} : parse_epochs(o.epochs);
  if (!o.start && (o.model_dir.empty() || epochs.empty()))
    throw Error("give --model-dir and --epochs, or --start (see --help)");
  // Every output path is checked before the work.
  if (!o.csv.empty()) prepare_output(std::filesystem::path(o.csv).parent_path().empty()
                                         ? std::string(".")
                                         : std::filesystem::path(o.csv).parent_path().string());
  if (!o.plots.empty()) prepare_output(o.plots);
  if (!o.log.empty()) require_regular_file(o.log);
  // One size for every model judged: the epoch files', which a given
  // --size must match; the start vectors alone take --size.
  int size = o.size;
  if (!epochs.empty()) {
    check_epoch_exists(o.model_dir, o.method, static_cast<int>(epochs.front().first));
    size = epoch_size(o.model_dir, o.method, static_cast<int>(epochs.front().first));
    if (o.size_given && o.size != size)
      throw Error("--size " + std::to_string(o.size) + ": the epoch files of " + o.model_dir + " are of size " +
                  std::to_string(size));
  }
  EvalData d = load_eval_data(o.data, size);
  Report report;
  report.relations = d.relations;
  std::vector<std::vector<IdTriple>*> known{&d.train, &d.valid, &d.test};
  for (auto [name, split] : {std::pair{"valid", &d.valid}, std::pair{"test", &d.test}}) {
    if (has_negatives(*split) || split->empty()) continue;
    *split = with_negatives(*split, d.train, known, o.seed);
    report.notes.push_back(std::string(name) + ".txt has no negatives: one made per positive with --seed " +
                           std::to_string(o.seed));
  }
  const int relations = static_cast<int>(d.relations.size());
  // Thresholds come from the validation triples: without them there is no
  // triple classification, only link prediction (of the last model given).
  report.classified = !d.valid.empty();
  if (!report.classified) {
    if (o.no_link)
      throw Error(o.data + "/valid.txt: no validation triples: triple classification needs them to choose its "
                           "thresholds, and --no-link leaves nothing to do");
    warn(o.data + "/valid.txt: no validation triples: no triple classification; link prediction of the last model "
                  "given");
  }
  std::vector<Classification> results;
  auto judge = [&](const std::string& model, int epoch) {
    results.push_back(report.classified ? classify(d.valid, d.test, relations) : Classification());
    report.epochs.push_back(row_of(model, epoch, results.back()));
    if (isatty(STDERR_FILENO)) std::fprintf(stderr, "\r\033[Kkgsparse-eval: %s", model.c_str());
  };
  if (o.start) {
    load_start_vectors(o.data, size, d);
    judge("start vectors", -1);
  }
  auto saved = [&](int e) {
    std::error_code error;
    return std::filesystem::exists(o.model_dir + "/relation2vec." + o.method + std::to_string(e), error);
  };
  for_each_epoch(epochs, saved, [&](int e) {
    check_epoch_exists(o.model_dir, o.method, e);
    load_epoch(o.model_dir, o.method, e, size, d);
    judge("epoch " + std::to_string(e), e);
  });
  if (isatty(STDERR_FILENO)) std::fputc('\n', stderr);
  for (std::size_t n = 0; n < report.epochs.size(); ++n)
    if (report.epochs[n].valid_accuracy > report.epochs[report.best].valid_accuracy) report.best = static_cast<int>(n);
  if (!report.classified) report.best = static_cast<int>(report.epochs.size()) - 1;
  report.classification = results[report.best];
  for (int r = 0; r < relations && report.classified; ++r)
    if (!report.classification.from_validation[r])
      report.notes.push_back("relation " + d.relations[r] + " has no validation triples: the overall threshold is used");

  if (!o.no_link) {
    const EpochRow& best = report.epochs[report.best];
    if (best.epoch < 0)
      load_start_vectors(o.data, size, d);
    else
      load_epoch(o.model_dir, o.method, best.epoch, size, d);
    TiePolicy ties = o.ties == "optimistic" ? TiePolicy::optimistic
                     : o.ties == "pessimistic" ? TiePolicy::pessimistic : TiePolicy::mean;
    auto progress = [](long done, long total) {
      if (isatty(STDERR_FILENO))
        std::fprintf(stderr, "\r\033[Kkgsparse-eval: link prediction, %ld of %ld test triples", done, total);
    };
    std::vector<Ranks> ranks =
        rank_triples(d.test, known, static_cast<int>(d.entities.size()), ties, o.threads, progress);
    if (isatty(STDERR_FILENO)) std::fputc('\n', stderr);
    std::vector<std::string> categories;
    for (const RelationStats& s : relation_stats(d.train, relations)) categories.push_back(s.category());
    report.link = true;
    report.ties = o.ties == "mean" ? "mean of optimistic and pessimistic rank" : o.ties + " rank";
    report.link_groups = group_ranks(d.test, ranks, d.relations, categories);
  }

  std::fputs((o.json ? json_report(report) : text_report(report)).c_str(), stdout);
  if (!o.csv.empty()) write_text(o.csv, csv_epochs(report));
  if (!o.plots.empty()) {
    std::vector<Series> accuracy{{"validation", {}}, {"test", {}}};
    for (const EpochRow& e : report.epochs)
      if (e.epoch >= 0) {
        accuracy[0].points.push_back({static_cast<double>(e.epoch), e.valid_accuracy});
        accuracy[1].points.push_back({static_cast<double>(e.epoch), e.test_accuracy});
      }
    write_text(o.plots + "/accuracy.svg", line_chart("Triple classification accuracy", "epoch", "accuracy", accuracy));
    if (!o.log.empty())
      write_text(o.plots + "/loss.svg", line_chart("Training loss", "epoch", "loss per epoch", {{"loss", loss_curve(o.log)}}));
  }
  const EpochRow& best = report.epochs[report.best];
  if (o.all_saved && report.classified && best.epoch >= 0) {
    RunRecord record = RunRecord::read(o.run + "/run.json");
    record.set_number("best_epoch", best.epoch);
    record.set_number("best_valid_accuracy", best.valid_accuracy);
    record.set_number("best_test_accuracy", best.test_accuracy);
    record.write(o.run + "/run.json");
  }
  if (report.classified)
    std::fprintf(stderr, "kgsparse-eval: best %s: validation accuracy %.4f, test accuracy %.4f%s\n", best.model.c_str(),
                 best.valid_accuracy, best.test_accuracy, o.plots.empty() ? "" : ("; plots in " + o.plots).c_str());
  return 0;
}

}  // namespace

static int tool_main(int argc, char** argv) {
  EvalOptions o;
  OptionParser parser("kgsparse-eval",
                      "Judges a model by triple classification (a threshold per relation chosen on the\n"
                      "validation triples) and link prediction (raw and filtered ranks of the true head\n"
                      "and tail among all entities), for one epoch's files, a range of epochs, or the\n"
                      "start vectors of the data folder with identity matrices. Scores are the\n"
                      "trainer's own. Results are the same for any number of threads.");
  parser.add("--run", "run folder of the trainer (run.json): data folder, method and epochs from it", &o.run);
  parser.add("--data", "data folder: id files, train, valid, test, patterns", &o.data);
  parser.add("--model-dir", "folder of the epoch files", &o.model_dir);
  parser.add("--epochs", "epochs to judge: N, A:B:STEP, a comma list, or with --run saved (the default), last, best",
             &o.epochs);
  parser.add_choice("--method", "method name in the epoch file names", &o.method, {"bern", "unif"});
  parser.add_flag("--start", "also judge the start vectors with identity matrices", &o.start);
  parser.add("--size", "vector size of the start vectors (the epoch files' when judged)", &o.size, 0, kLargestSize);
  parser.add_choice("--ties", "rank of a true entity tied with others", &o.ties, {"mean", "optimistic", "pessimistic"});
  parser.add("--threads", "threads for link prediction", &o.threads, 1, 1024);
  parser.add("--seed", "generator seed for negatives of a split that has none", &o.seed);
  parser.add_flag("--no-link", "skip link prediction", &o.no_link);
  parser.add_flag("--json", "print JSON instead of tables", &o.json);
  parser.add("--csv", "write the per-epoch figures to this CSV file", &o.csv);
  parser.add("--log", "the trainer's console log, for the loss plot", &o.log);
  parser.add("--plots", "folder for accuracy.svg (and loss.svg with --log)", &o.plots);
  try {
    parser.parse(argc, argv);
    o.size_given = parser.given("--size");
    if (!o.run.empty()) {
      o.run = run_folder_of(o.run);
      take_run_record(o, RunRecord::read(o.run + "/run.json"));
    }
    if (o.data.empty()) throw Error("--data or --run is required (see --help)");
    std::cerr << "kgsparse-eval: " << parser.settings() << std::endl;
    return run(o);
  } catch (const Error& e) {
    std::cerr << "kgsparse-eval: error: " << e.what() << std::endl;
    return 1;
  }
}

int main(int argc, char** argv) {
  set_program_name("kgsparse-eval");
  remove_temporary_files_on_signal();
  return report_errors(tool_main, argc, argv);
}
