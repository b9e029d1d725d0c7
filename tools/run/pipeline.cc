#include "run/pipeline.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "common/judged_fingerprint.h"
#include "common/run_layout.h"
#include "eval/judgements.h"
#include "run/epoch_pruning.h"
#include "run/input_survey.h"
#include "run/run_judgements.h"
#include "run/served_model.h"
#include "run/step_times.h"
#include "model/checkpoint.h"
#include "model/epoch_files.h"
#include "util/atomic_file.h"
#include "util/error.h"
#include "util/fnv_hash.h"
#include "util/folder_lock.h"
#include "util/number_text.h"
#include "util/progress_line.h"
#include "util/run_files.h"
#include "util/run_record.h"

namespace kgsparse {

namespace fs = std::filesystem;

namespace {

// FNV-1a over the names and bytes of the input folder's files, in name order.
std::string fingerprint_folder(const std::string& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (entry.is_regular_file()) files.push_back(entry.path());
  if (error) throw Error(ErrorKind::file, folder + ": cannot read the input folder: " + error.message());
  std::sort(files.begin(), files.end());
  std::uint64_t h = kFnvOffset;
  for (const fs::path& p : files) {
    const std::string name = p.filename().string();
    h = fnv1a(name.c_str(), name.size() + 1, h);
    h = fnv1a_file(p.string(), h);
  }
  char text[32];
  std::snprintf(text, sizeof text, "%016" PRIx64, h);
  return text;
}

// Runs program with args, standard output to out_path and standard error to
// err_path (the same file when equal), both written as they come so that a
// long step can be followed; returns its exit status (128 + the signal when
// one ended it).
int run_step(const std::string& program, const std::vector<std::string>& args, const std::string& out_path,
             const std::string& err_path) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  const int out = create_streamed_file(out_path);
  const int err = err_path == out_path ? out : create_streamed_file(err_path);
  const pid_t parent = getpid();
  const bool terminal = isatty(STDERR_FILENO) == 1;
  const pid_t pid = fork();
  if (pid < 0) throw Error(ErrorKind::resources, program + ": cannot start: " + system_reason());
  if (pid == 0) {
    // A step never outlives the run that started it: a run that died before
    // the death signal was set has left the step another parent, whatever
    // pid the run had (1 too, as a container's first process).
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(125);
    // On a terminal the step's progress line goes there, its log to the file.
    if (terminal) {
      const int tty = dup(STDERR_FILENO);
      if (tty >= 0) setenv(kProgressFdVariable, std::to_string(tty).c_str(), 1);
    }
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    execv(raw[0], raw.data());
    _exit(127);
  }
  close(out);
  if (err != out) close(err);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) throw Error(program + ": lost: " + system_reason());
  // A progress line that a failing step left unended is cleared.
  if (terminal && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) std::fputs("\r\033[K", stderr);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

std::string text_of(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines_of(const std::string& path) {
  std::istringstream in(text_of(path));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string key_of(const std::string& line) { return line.substr(0, line.find(' ')); }

// Settings that a run may change as it goes on: it grows, or waits longer.
bool may_change(const std::string& key) { return key == "epochs" || key == "patience" || key == "eval-every"; }

// The keys that count(key) picks whose values differ between settings.txt
// and now, and the words that name every change.
struct SettingChanges {
  std::vector<std::string> keys;
  std::string what;
};

SettingChanges compare_settings(const std::vector<std::string>& old, const std::vector<std::string>& now,
                                const std::function<bool(const std::string&)>& count, const PipelineOptions& o) {
  SettingChanges changes;
  auto value_in = [](const std::vector<std::string>& lines, const std::string& key) -> std::string {
    for (const std::string& line : lines)
      if (key_of(line) == key) return line;
    return "";
  };
  std::vector<std::string> keys;
  for (const auto* lines : {&old, &now})
    for (const std::string& line : *lines)
      if (count(key_of(line)) && std::find(keys.begin(), keys.end(), key_of(line)) == keys.end())
        keys.push_back(key_of(line));
  std::vector<std::string> words;
  for (const std::string& key : keys) {
    const std::string then = value_in(old, key), here = value_in(now, key);
    if (then == here) continue;
    changes.keys.push_back(key);
    words.push_back(key == "input" ? "other input files in " + o.input
                                   : (then.empty() ? "no --" + key : "--" + then) + ", this run has " +
                                         (here.empty() ? "no --" + key : "--" + here));
  }
  std::sort(words.begin(), words.end(), [](const std::string& a, const std::string& b) {
    return (a.rfind("other input", 0) == 0) > (b.rfind("other input", 0) == 0);
  });
  for (const std::string& w : words) changes.what += (changes.what.empty() ? "" : "; ") + w;
  return changes;
}

// The first step whose output a changed setting makes stale: 0 import, 1
// patterns, 2 start vectors, 3 training and after.
int first_step_of(const std::vector<std::string>& keys) {
  int first = 3;
  for (const std::string& key : keys) {
    if (key == "input" || key == "format" || key == "order" || key == "spaces-to" || key == "header")
      first = std::min(first, 0);
    else if (key == "theta-min" || key == "kind" || key == "shared" || key == "size")
      first = std::min(first, 1);
    else if (key == "seed" || key.rfind("init-", 0) == 0)
      first = std::min(first, 2);
  }
  return first;
}

// The first of the highest judgements.
std::size_t best_judgement(const std::vector<std::pair<int, double>>& judgements) {
  std::size_t best = 0;
  for (std::size_t n = 1; n < judgements.size(); ++n)
    if (judgements[n].second > judgements[best].second) best = n;
  return best;
}

}  // namespace

std::vector<std::string> pipeline_settings(const PipelineOptions& o) {
  std::vector<std::string> lines = {"input " + fingerprint_folder(o.input),
                                    "format " + o.format,
                                    "order " + o.order,
                                    "size " + std::to_string(o.size),
                                    "epochs " + std::to_string(o.epochs),
                                    "save-every " + std::to_string(o.save_every),
                                    "keep-last " + std::to_string(o.keep_last),
                                    "seed " + std::to_string(o.seed),
                                    "margin " + std::to_string(o.margin),
                                    "method " + std::to_string(o.method == 0 ? 0 : 1),
                                    "rate " + format_double(o.rate),
                                    "batches " + std::to_string(o.batches),
                                    "theta-min " + format_double(o.theta_min),
                                    "kind " + o.kind,
                                    "init-epochs " + std::to_string(o.init_epochs),
                                    "init-rate " + format_double(o.init_rate),
                                    "init-margin " + format_double(o.init_margin),
                                    "no-link " + std::string(o.no_link ? "on" : "off")};
  // Settings added later stand in the list only away from their defaults,
  // so that run folders made before them still match.
  if (o.shared) lines.push_back("shared on");
  if (o.init_method != "bern") lines.push_back("init-method " + o.init_method);
  if (o.init_distance != "l1") lines.push_back("init-distance " + o.init_distance);
  if (o.init_norm != "ball") lines.push_back("init-norm " + o.init_norm);
  if (o.init_negatives != 1) lines.push_back("init-negatives " + std::to_string(o.init_negatives));
  if (o.init_optimizer != "sgd") lines.push_back("init-optimizer " + o.init_optimizer);
  if (o.select != "auto") lines.push_back("select " + o.select);
  if (o.patience != 0) lines.push_back("patience " + std::to_string(o.patience));
  if (o.eval_every != 0) lines.push_back("eval-every " + std::to_string(o.eval_every));
  if (o.candidates != 0) lines.push_back("candidates " + std::to_string(o.candidates));
  if (o.self_negatives != 0) lines.push_back("self-negatives " + format_double(o.self_negatives));
  if (o.partitions != 0) lines.push_back("partitions " + std::to_string(o.partitions));
  if (o.init_self_negatives != 0) lines.push_back("init-self-negatives " + format_double(o.init_self_negatives));
  if (o.init_symmetric != 0) lines.push_back("init-symmetric " + format_double(o.init_symmetric));
  if (!o.spaces_to.empty()) lines.push_back("spaces-to " + o.spaces_to);
  if (o.header) lines.push_back("header on");
  return lines;
}

namespace {

// Whether a split file holds positives (three fields, or a label 1) and
// labelled negatives.
struct SplitLabels {
  bool positives = false, negatives = false;
};

SplitLabels labels_of(const std::string& path) {
  SplitLabels found;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string h, r, t, label;
    if (!(fields >> h >> r >> t)) continue;
    if (!(fields >> label) || label == "1") found.positives = true;
    if (label == "-1") found.negatives = true;
  }
  return found;
}

}  // namespace

Task task_of(const std::string& data) {
  return labels_of(data + "/valid.txt").negatives ? Task::classification : Task::link_prediction;
}

void apply_task_defaults(PipelineOptions& o, Task task, const std::function<bool(const std::string&)>& given) {
  if (task == Task::classification) return;
  // Chosen on the validation splits of the link-prediction benchmarks
  // (bench/link_prediction.sh).
  auto set = [&](const char* name, auto* value, auto v) {
    if (!given(name)) *value = v;
  };
  set("--size", &o.size, 100);
  set("--margin", &o.margin, 4);
  set("--method", &o.method, 1);
  set("--epochs", &o.epochs, 400);
  set("--save-every", &o.save_every, 20);
  set("--patience", &o.patience, 3);
  set("--init-margin", &o.init_margin, 4.0);
  set("--init-norm", &o.init_norm, std::string("sphere"));
  set("--init-optimizer", &o.init_optimizer, std::string("adagrad"));
  set("--init-rate", &o.init_rate, 0.1);
  set("--init-negatives", &o.init_negatives, 10);
  set("--init-epochs", &o.init_epochs, 200);
}

bool stopped_early(const std::vector<std::pair<int, double>>& judgements, int patience) {
  if (patience <= 0 || judgements.empty()) return false;
  return judgements.size() - 1 - best_judgement(judgements) >= static_cast<std::size_t>(patience);
}

std::string program_folder(const char* argv0) {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) self = fs::absolute(argv0);
  return self.parent_path().string();
}

namespace {

// One program run of the pipeline: its arguments, where its standard output
// and standard error go, and its marker of being done.
struct Step {
  std::string name;
  std::string title;
  std::string program;
  std::vector<std::string> args;
  std::string out;  // standard output
  std::string err;  // standard error
};

// The run folder's steps and what they share.
class Pipeline {
 public:
  Pipeline(const PipelineOptions& o, const std::string& programs)
      : o_(o), programs_(programs), times_(o.output + "/logs/times.txt") {
    run_ = o.output;
    data_ = run_layout::data_in(run_);
    model_ = run_layout::model_in(run_);
    evaluation_ = run_layout::evaluation_in(run_);
    logs_ = run_layout::logs_in(run_);
  }

  void set_options(const PipelineOptions& o) { o_ = o; }
  const std::string& data() const { return data_; }

  std::string tool(const std::string& name) const {
    fs::path in_folder = fs::path(programs_) / name;
    if (fs::exists(in_folder)) return in_folder.string();
    return (fs::path(programs_) / "tools" / name).string();
  }

  std::string trainer() const {
    std::string path = (fs::path(programs_) / "kgsparse").string();
    if (!fs::exists(path)) path = (fs::path(programs_).parent_path() / "kgsparse").string();
    return path;
  }

  Step import_step() const {
    std::vector<std::string> args{"--input", o_.input, "--output", data_, "--format", o_.format};
    if (!o_.order.empty()) args.insert(args.end(), {"--order", o_.order});
    if (!o_.spaces_to.empty()) args.insert(args.end(), {"--spaces-to", o_.spaces_to});
    if (o_.header) args.push_back("--header");
    return {"import", "import", tool("kgsparse-import"), args, logs_ + "/import.txt", logs_ + "/import.txt"};
  }

  Step patterns_step() const {
    std::vector<std::string> args{
        "--data", data_,  "--size", std::to_string(o_.size), "--theta-min", format_double(o_.theta_min),
        "--kind", o_.kind};
    if (o_.shared) args.push_back("--shared");
    return {"patterns", "sparse patterns",       tool("kgsparse-patterns"),
            args,       logs_ + "/patterns.txt", logs_ + "/patterns.txt"};
  }

  Step init_step() const {
    std::vector<std::string> args{"--data",      data_,
                                  "--size",      std::to_string(std::max(o_.size, 1)),
                                  "--epochs",    std::to_string(o_.init_epochs),
                                  "--rate",      format_double(o_.init_rate),
                                  "--margin",    format_double(o_.init_margin),
                                  "--method",    o_.init_method,
                                  "--distance",  o_.init_distance,
                                  "--norm",      o_.init_norm,
                                  "--negatives", std::to_string(o_.init_negatives),
                                  "--optimizer", o_.init_optimizer,
                                  "--seed",      std::to_string(o_.seed),
                                  "--threads",   std::to_string(o_.threads)};
    if (o_.init_self_negatives != 0)
      args.insert(args.end(), {"--self-negatives", format_double(o_.init_self_negatives)});
    if (o_.init_symmetric != 0) args.insert(args.end(), {"--symmetric", format_double(o_.init_symmetric)});
    return {"init", "start vectors", tool("kgsparse-init"), args, logs_ + "/init.txt", logs_ + "/init.txt"};
  }

  // The trainer up to epoch count epochs, continued from the checkpoint
  // when there is one.
  Step train_step(int epochs, bool resumes) const {
    std::vector<std::string> args{"-data",       data_,
                                  "-output",     model_,
                                  "-size",       std::to_string(o_.size),
                                  "-epochs",     std::to_string(epochs),
                                  "-save-every", std::to_string(o_.save_every),
                                  "-seed",       std::to_string(o_.seed),
                                  "-margin",     std::to_string(o_.margin),
                                  "-method",     std::to_string(o_.method),
                                  "-rate",       format_double(o_.rate),
                                  "-batches",    std::to_string(o_.batches)};
    if (o_.train_threads > 0) args.insert(args.end(), {"-threads", std::to_string(o_.train_threads)});
    if (o_.keep_last > 0) args.insert(args.end(), {"-keep-last", std::to_string(o_.keep_last)});
    if (o_.self_negatives != 0) args.insert(args.end(), {"-self-negatives", format_double(o_.self_negatives)});
    if (o_.partitions != 0) args.insert(args.end(), {"-partitions", std::to_string(o_.partitions)});
    if (o_.init_symmetric != 0) args.push_back("-start-matrices");
    if (resumes) args.push_back("-resume");
    // A continued run's console log goes on from where it stopped.
    return {"train",
            "training",
            trainer(),
            args,
            logs_ + (resumes ? "/train-resumed.log" : "/train.log"),
            logs_ + "/train.err"};
  }

  // One epoch (-1: the start vectors) judged on the validation split, into
  // the judgements that the evaluation reads again.
  Step judge_step(int epoch) const {
    std::vector<std::string> args{"--epochs-only", "--select",       o_.select, "--threads", std::to_string(o_.threads),
                                  "--judgements",  judgements_path(), "--removed", removed_path()};
    if (o_.candidates > 0) args.insert(args.end(), {"--candidates", std::to_string(o_.candidates)});
    if (epoch < 0)
      args.insert(args.end(), {"--data", data_, "--start", "--size", std::to_string(o_.size)});
    else
      args.insert(args.end(), {"--run", model_, "--epochs", std::to_string(epoch)});
    return {"judge", "judging", tool("kgsparse-eval"), args, logs_ + "/judge.txt", logs_ + "/judge.txt"};
  }

  // The evaluation picks the best by the same rule as training's judgements.
  // It records its choice as the run's: run.json and the evaluation files
  // that run.json names.
  Step evaluate_step() const {
    std::vector<std::string> args{"--run",     model_, "--start", "--select", o_.select, "--threads",
                                  std::to_string(o_.threads), "--judgements", judgements_path(), "--record",
                                  "--removed", removed_path()};
    if (o_.no_link) args.push_back("--no-link");
    if (o_.candidates > 0) args.insert(args.end(), {"--candidates", std::to_string(o_.candidates)});
    return {"evaluate", "evaluation", tool("kgsparse-eval"), args, logs_ + "/evaluate.txt", logs_ + "/evaluate.txt"};
  }

  // Runs the step; throws Error naming it and its log's last error when it
  // fails. The time of a step that ends well goes to the step times, with
  // what says which of its kind it was.
  void run(const Step& step, const std::string& what = "") const {
    // Said when a signal stops the run during the step.
    if (!o_.command.empty())
      set_interrupt_note("\nkgsparse-run: interrupted in the " + step.title + " step; " + run_ +
                         " keeps what was done; continue with:\n  " + o_.command + "\n");
    const auto start = std::chrono::steady_clock::now();
    const int status = run_step(step.program, step.args, step.out, step.err);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // The step's warnings reach the one who runs the pipeline, not only its log.
    std::string last;
    for (const std::string& line : lines_of(step.err)) {
      if (line.find(": warning: ") != std::string::npos && warned_.insert(line).second)
        std::cerr << "kgsparse-run: [" << step.title << "] " << line << std::endl;
      if (line.find("error:") != std::string::npos) last = line;
    }
    if (status == 0) return times_.add(step.name, what, took.count());
    throw Error("the " + step.title + " step failed (status " + std::to_string(status) + "); see " + step.err +
                (last.empty() ? "" : ": " + last));
  }

  std::string done_path(const std::string& name) const { return logs_ + "/" + name + ".done"; }

  // A step of its own marker: skipped when done before.
  void once(const std::string& number, const Step& step) const {
    if (fs::exists(done_path(step.name))) {
      std::cerr << "kgsparse-run: [" << number << "] " << step.title << ": done before" << std::endl;
      return;
    }
    std::cerr << "kgsparse-run: [" << number << "] " << step.title << std::endl;
    run(step);
    write_text_file(done_path(step.name), "");
  }

  // The last epoch trained as run.json tells it; -1 before the first
  // saved epoch, and while a stop has left run.json missing (the trainer
  // continued from its checkpoint writes it again).
  int last_trained() const {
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
  void settle_console_log() const {
    const int upto = checkpoint_epoch(run_file::checkpoint_in(model_));
    std::string head;
    std::map<long, std::string> epochs;
    for (const std::string& path : {logs_ + "/train.log", logs_ + "/train-resumed.log"})
      for (const std::string& line : lines_of(path)) {
        if (line.rfind("epoch:", 0) != 0) {
          if (path == logs_ + "/train.log") head += line + "\n";
          continue;
        }
        const long epoch = std::atol(line.c_str() + 6);
        if (epoch <= upto) epochs.emplace(epoch, line);
      }
    std::string text = head;
    for (const auto& [epoch, line] : epochs) text += line + "\n";
    if (text != text_of(logs_ + "/train.log")) write_text_file(logs_ + "/train.log", text);
    fs::remove(logs_ + "/train-resumed.log");
  }

  void train_to(int epochs) const {
    // A partitioned run continues from the record of its last round.
    const bool resumes =
        fs::exists(run_file::checkpoint_in(model_)) || fs::exists(model_ + "/kgsparse.partitions/round");
    const Step step = train_step(epochs, resumes);
    run(step, "to epoch " + std::to_string(epochs - 1));
    if (!resumes) return;
    // One console log of the whole training: the continued epochs after the first ones.
    std::string lines;
    for (const std::string& line : lines_of(step.out))
      if (line.rfind("epoch:", 0) == 0) lines += line + "\n";
    write_text_file(logs_ + "/train.log", text_of(logs_ + "/train.log") + lines);
    fs::remove(step.out);
  }

  // The judgements of training: the start vectors and every epoch that ends
  // a stretch, in epoch order; the evaluation's judgements of other epochs
  // are no part of when training stops.
  std::vector<EpochRow> judgements(int every) const {
    return current_judgements(judged_files(), [&](int epoch) { return (epoch + 1) % every == 0; });
  }

  // Judges the epoch on the validation split.
  EpochRow judge(int epoch) const {
    run(judge_step(epoch), epoch < 0 ? "start vectors" : "epoch " + std::to_string(epoch));
    const std::optional<EpochRow> row = current_judgement(judged_files(), epoch);
    if (!row) throw Error(judgements_path() + ": the judgement of epoch " + std::to_string(epoch) + " is missing");
    return *row;
  }

  RunJudgementFiles judged_files() const {
    return {judgements_path(), data_, model_, o_.method ? "bern" : "unif", o_.size, o_.candidates};
  }

  std::string judgements_path() const { return run_layout::judgements_in(run_); }
  std::string stopped_path() const { return logs_ + "/stopped.txt"; }
  std::string removed_path() const { return logs_ + "/removed-epochs.tsv"; }

  // Training: at once to the last epoch, or with a patience in stretches
  // of --eval-every epochs, each judged, until the selected figure stopped
  // improving. The trainer continues from its checkpoint to the bytes of
  // one uninterrupted run, so a stopped run is a prefix of a longer one.
  void train(const std::string& number, const std::string& select) const {
    if (fs::exists(run_file::checkpoint_in(model_)))
      settle_console_log();
    else
      fs::remove(removed_path());  // of a run of this folder before, trained anew
    int last = last_trained();
    say_when_beyond(number, last, o_.epochs);
    if (o_.patience == 0) {
      fs::remove(stopped_path());
      if (last >= o_.epochs - 1) {
        std::cerr << "kgsparse-run: [" << number << "] training: done before" << std::endl;
        return;
      }
      std::cerr << "kgsparse-run: [" << number << "] training" << (last >= 0 ? " (continued from its checkpoint)" : "")
                << std::endl;
      train_to(o_.epochs);
      return;
    }
    const int every = o_.eval_every > 0 ? o_.eval_every : o_.save_every;
    std::vector<EpochRow> judged = judgements(every);
    auto judged_already = [&](int epoch) {
      return std::any_of(judged.begin(), judged.end(), [&](const EpochRow& j) { return j.epoch == epoch; });
    };
    auto say = [&](const EpochRow& j) {
      std::cerr << "kgsparse-run: [" << number << "] "
                << (j.epoch < 0 ? std::string("start vectors") : "epoch " + std::to_string(j.epoch)) << ": validation "
                << (select == "accuracy" ? "accuracy"
                    : select == "mrr"    ? "MRR"
                                         : "Hits@10")
                << " " << format_double(selected_figure(j, select)) << std::endl;
    };
    if (!judged_already(-1)) judged.push_back(judge(-1)), say(judged.back());
    // Judgements a stop left undone.
    for (int e = every - 1; e <= last; e += every)
      if (!judged_already(e) &&
          fs::exists(model_ + "/" + epoch_file::name(epoch_file::kRelations, o_.method ? "bern" : "unif", e)))
        judged.push_back(judge(e)), say(judged.back());
    for (;;) {
      if (last >= o_.epochs - 1) break;  // the end of the run comes before a stop
      std::sort(judged.begin(), judged.end(), [](const EpochRow& a, const EpochRow& b) { return a.epoch < b.epoch; });
      std::vector<std::pair<int, double>> figures;
      for (const EpochRow& j : judged) figures.push_back({j.epoch, selected_figure(j, select)});
      if (stopped_early(figures, o_.patience)) {
        const std::size_t best = best_judgement(figures);
        const std::string best_name =
            figures[best].first < 0 ? std::string("the start vectors") : "epoch " + std::to_string(figures[best].first);
        const std::string why = "stopped after epoch " + std::to_string(last) + ": " + std::to_string(o_.patience) +
                                " judgements in a row did not improve the validation " + select + " of " + best_name +
                                " (" + format_double(figures[best].second) + "); a larger --patience continues it\n";
        write_text_file(stopped_path(), why);
        std::cerr << "kgsparse-run: [" << number << "] training " << why << std::flush;
        return;
      }
      const int next = std::min(o_.epochs, (last + 1) / every * every + every);
      std::cerr << "kgsparse-run: [" << number << "] training to epoch " << next - 1
                << (last >= 0 ? " (continued from its checkpoint)" : "") << std::endl;
      train_to(next);
      last = next - 1;
      if (!judged_already(last)) judged.push_back(judge(last)), say(judged.back());
    }
    fs::remove(stopped_path());
  }

  // The last epoch of the run judged on the validation split (once).
  void judge_last(const std::string& number, const std::string& select) const {
    const EpochRow row = judge(o_.epochs - 1);
    std::cerr << "kgsparse-run: [" << number << "] epoch " << row.epoch << ": validation " << select << " "
              << format_double(selected_figure(row, select)) << std::endl;
  }

  // The evaluation of every saved epoch and the start vectors, redone when
  // training went on since; run.json then records the pipeline's settings.
  void evaluate(const std::string& number, const std::vector<std::string>& settings) const {
    const std::string done = done_path("evaluate");
    // Done for this training and these data files (the held-out splits too).
    const std::string trained = std::to_string(last_trained()) + " " + judged_data_fingerprint(data_);
    if (fs::exists(done) && text_of(done) == trained) {
      std::cerr << "kgsparse-run: [" << number << "] evaluation: done before" << std::endl;
      return;
    }
    std::cerr << "kgsparse-run: [" << number << "] evaluation" << std::endl;
    fs::remove(done);
    name_evaluation_files(model_);
    run(evaluate_step());
    const FolderLock model_lock(model_);
    RunRecord record = RunRecord::read(run_file::record_in(model_));
    for (const std::string& line : settings) {
      const std::size_t space = line.find(' ');
      record.set_string("pipeline " + line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1));
    }
    record.write(run_file::record_in(model_));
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
      for (const EpochRow& j : judgements(every)) figures.push_back({j.epoch, selected_figure(j, select)});
      std::sort(figures.begin(), figures.end());
      stretches_from = figures.empty() ? -1 : figures[best_judgement(figures)].first;
    }
    const FolderLock model_lock(model_);
    const RunRecord record = RunRecord::read(run_file::record_in(model_));
    std::vector<int> saved;
    for (long e : record.integers_of("saved")) saved.push_back(static_cast<int>(e));
    if (saved.empty()) return;
    const int best = record.has("best_epoch") ? record.whole_of("best_epoch", -1) : saved.back();
    const std::string said =
        remove_unneeded_epochs({model_, o_.method ? "bern" : "unif", removed_path()},
                               needed_epochs(saved, best, stretches_from, every));
    if (!said.empty()) std::cerr << "kgsparse-run: " << said << "; --keep-last 0 keeps every epoch" << std::endl;
  }

  // How long this kgsparse-run's steps took, by kind; empty if none ran.
  std::string times() const { return times_.summary(); }

  // The best model's figures, as the evaluation said them.
  std::string summary() const {
    std::string said;
    for (const std::string& line : lines_of(logs_ + "/evaluate.txt"))
      if (line.rfind("kgsparse-eval: best ", 0) == 0) said = line.substr(std::string("kgsparse-eval: ").size());
    return said;
  }

 private:
  PipelineOptions o_;
  std::string programs_, run_, data_, model_, evaluation_, logs_;
  mutable std::set<std::string> warned_;  // each warning is passed on once
  mutable StepTimes times_;
};

}  // namespace

namespace {

// Makes and locks the run folder. With it locked, whoever still holds one
// of its folders is a step of a stopped run on its way out: its end is
// waited for.
void take_run_folder(const std::string& run) {
  std::error_code error;
  fs::create_directories(run_layout::logs_in(run), error);
  if (error) throw Error(ErrorKind::file, run + ": cannot make the run folder: " + error.message());
  lock_folder_for_life(run);
  for (const char* folder : {"/data", "/model", "/evaluation", "/logs"}) {
    const long holder = wait_for_folder(run + folder, 30);
    if (holder >= 0)
      throw Error(run + folder + ": still held by " + process_named(holder) +
                  ", a step of a stopped run of this folder that has not ended in 30 seconds; end it, or wait");
  }
}

bool import_key(const std::string& key) {
  return key == "input" || key == "format" || key == "order" || key == "spaces-to" || key == "header";
}

// The settings a run folder was made with (logs/settings.txt), against
// those of this run: until training has started, other settings redo the
// steps from the first one they change; after it, they are another run.
class RecordedSettings {
 public:
  explicit RecordedSettings(const std::string& run)
      : run_(run),
        path_(run + "/logs/settings.txt"),
        made_before_(fs::exists(path_)),
        old_(made_before_ ? lines_of(path_) : std::vector<std::string>{}),
        trained_(fs::exists(run_file::checkpoint_in(run_layout::model_in(run))) ||
                 fs::exists(run_file::record_in(run_layout::model_in(run)))) {}

  // The import's settings, which decide the data and so the task.
  void settle_import(const PipelineOptions& o) const {
    if (made_before_) settle(compare_settings(old_, pipeline_settings(o), import_key, o));
  }
  // The others, once the task's defaults are in, then recorded.
  void settle_rest(const PipelineOptions& o, const std::vector<std::string>& settings) const {
    if (made_before_)
      settle(compare_settings(
          old_, settings, [](const std::string& key) { return !may_change(key) && !import_key(key); }, o));
    std::string text;
    for (const std::string& line : settings) text += line + "\n";
    write_text_file(path_, text);
  }

 private:
  void settle(const SettingChanges& changes) const {
    if (changes.keys.empty()) return;
    if (trained_)
      throw Error(run_ + ": the run folder was made with " + changes.what + "; choose another --output, or remove " +
                  run_ + " to start afresh");
    const char* const step_names[] = {"import", "patterns", "init"};
    const int first = first_step_of(changes.keys);
    for (int step = first; step < 3; ++step) fs::remove(run_ + "/logs/" + step_names[step] + ".done");
    if (first < 3)
      std::cerr << "kgsparse-run: " << changes.what << ", before training started: the " << step_names[first]
                << " step and those after it run again" << std::endl;
  }

  std::string run_, path_;
  bool made_before_;
  std::vector<std::string> old_;
  bool trained_;
};

// The figure that judges the epochs: --select, or by the task.
std::string judged_by(const PipelineOptions& o, Task task) {
  if (o.select != "auto") return o.select;
  return task == Task::classification || o.no_link ? "accuracy" : "mrr";
}

// A patience needs validation triples to judge by, and saved epochs to keep
// the best of.
void fit_patience(PipelineOptions& o, const std::string& data) {
  if (o.patience > 0 && !labels_of(data + "/valid.txt").positives) {
    warn(data + "/valid.txt: no validation triples to judge epochs by: --patience " + std::to_string(o.patience) +
         " stops nothing, training runs all epochs");
    o.patience = 0;
  }
  const int every = o.eval_every > 0 ? o.eval_every : o.save_every;
  if (o.patience > 0 && o.keep_last > 0 && o.keep_last <= o.patience * (every / o.save_every))
    throw Error("--keep-last " + std::to_string(o.keep_last) + " would delete the best epoch before --patience " +
                std::to_string(o.patience) + " stops the run: keep more than " +
                std::to_string(o.patience * (every / o.save_every)));
}

// The task, the figure and the resolved settings, before the steps that use them.
void announce(Task task, const std::string& select, const std::vector<std::string>& settings,
              const PipelineOptions& o) {
  const bool classification = task == Task::classification;
  std::cerr << "kgsparse-run: " << (classification ? "triple classification" : "link prediction") << " data ("
            << (classification ? "the validation split holds labelled negatives"
                               : "the validation split holds no labelled negatives")
            << (labels_of(o.output + "/data/valid.txt").positives
                    ? "): epochs judged by validation " + select
                    : std::string("; it holds no triples): no epoch is judged, the last one is the model"))
            << std::endl;
  std::string resolved;
  for (const std::string& line : settings)
    if (key_of(line) == "method")
      resolved += std::string(" --method ") + (o.method == 0 ? "unif" : "bern");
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
  for (const char* folder : {"", "/data", "/model", "/logs", "/evaluation"}) remove_stale_temporary_files(run + folder);

  pipeline.once("1/5", pipeline.import_step());
  const Task task = task_of(pipeline.data());
  apply_task_defaults(o, task, given);
  const std::string select = judged_by(o, task);
  fit_patience(o, pipeline.data());
  o.keep_needed = !given("--keep-last");
  const std::vector<std::string> settings = pipeline_settings(o);
  recorded.settle_rest(o, settings);
  pipeline.set_options(o);
  announce(task, select, settings, o);

  pipeline.once("2/5", pipeline.patterns_step());
  pipeline.once("3/5", pipeline.init_step());
  pipeline.train("4/5", select);
  const auto say_times = [&] {
    if (const std::string times = pipeline.times(); !times.empty())
      std::cerr << "kgsparse-run: times: " << times << " (each step in " << run << "/logs/times.txt)" << std::endl;
  };
  if (o.judge_last) {
    pipeline.judge_last("5/5", select);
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
