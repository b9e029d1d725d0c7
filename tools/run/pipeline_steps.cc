/*
 * Builds, for each step of a run, a Step holding its name, title, program path, arguments and log
 * paths; nothing is started here. The constructor works out the folders once and the steps share
 * them: the import writes the data folder that the patterns, start vectors and trainer are given,
 * and the trainer writes the model folder that judging and evaluation are pointed at. Judging and
 * evaluation run the same program on one judgements file and one file of removed epochs. Options
 * are read when a step is built, so changed ones must go in through set_options before that.
 */
#include "run/pipeline_steps.h"

#include <algorithm>
#include <filesystem>

#include "common/run_layout.h"
#include "util/number_text.h"

namespace kgsparse {

namespace fs = std::filesystem;

// The folders come from o.output here only. set_options replaces the options but not these paths,
// so options set later must keep the same output.
PipelineSteps::PipelineSteps(const PipelineOptions& o, const std::string& programs) : o_(o), programs_(programs) {
  run_ = o.output;
  data_ = run_layout::data_in(run_);
  model_ = run_layout::model_in(run_);
  logs_ = run_layout::logs_in(run_);
}

Step PipelineSteps::import_step() const {
  std::vector<std::string> args{"--input", o_.input, "--output", data_, "--format", o_.format};
  // An empty value means not given: the flag is left out instead of being passed with an empty
  // argument.
  if (!o_.order.empty()) args.insert(args.end(), {"--order", o_.order});
  if (!o_.spaces_to.empty()) args.insert(args.end(), {"--spaces-to", o_.spaces_to});
  if (o_.header) args.push_back("--header");
  return {"import", "import", tool("kgsparse-import"), args, logs_ + "/import.txt", logs_ + "/import.txt"};
}

Step PipelineSteps::patterns_step() const {
  std::vector<std::string> args{
      "--data", data_,  "--size", std::to_string(o_.size), "--theta-min", format_double(o_.theta_min),
      "--kind", o_.kind};
  if (o_.shared) args.push_back("--shared");
  return {"patterns", "sparse patterns",       tool("kgsparse-patterns"),
          args,       logs_ + "/patterns.txt", logs_ + "/patterns.txt"};
}

Step PipelineSteps::init_step() const {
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
  // These three are passed only away from their defaults, by the same tests that pipeline_settings
  // uses to record them. Change a default in both places, or a flag could be passed without its
  // line in the settings file.
  if (o_.init_self_negatives != 0) args.insert(args.end(), {"--self-negatives", format_double(o_.init_self_negatives)});
  if (o_.init_symmetric != 0) args.insert(args.end(), {"--symmetric", format_double(o_.init_symmetric)});
  if (o_.init_hard_negatives != 1)
    args.insert(args.end(), {"--hard-negatives", std::to_string(o_.init_hard_negatives)});
  return {"init", "start vectors", tool("kgsparse-init"), args, logs_ + "/init.txt", logs_ + "/init.txt"};
}

// epochs is a total, not an addition, and comes from the caller instead of o_.epochs so that
// training can go in stretches: 200 and then 300 with resumes trains 100 more.
Step PipelineSteps::train_step(int epochs, bool resumes) const {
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
  // The share itself goes only to the pre-training; the trainer gets a bare flag, so both steps
  // must follow this one option.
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

// The start vectors lie in the data folder and carry no epoch number, so -1 gives "--data D
// --start --size N", while 200 gives "--run M --epochs 200".
Step PipelineSteps::judge_step(int epoch) const {
  std::vector<std::string> args{
      "--epochs-only", "--select",        o_.select,   "--threads",   std::to_string(o_.threads),
      "--judgements",  judgements_path(), "--removed", removed_path()};
  if (o_.candidates > 0) args.insert(args.end(), {"--candidates", std::to_string(o_.candidates)});
  if (epoch < 0)
    args.insert(args.end(), {"--data", data_, "--start", "--size", std::to_string(o_.size)});
  else
    args.insert(args.end(), {"--run", model_, "--epochs", std::to_string(epoch)});
  return {"judge", "judging", tool("kgsparse-eval"), args, logs_ + "/judge.txt", logs_ + "/judge.txt"};
}

// --select, --candidates, --judgements and --removed must stay the same as in judge_step, since
// judgements made during training are looked up under their conditions, candidates among them.
Step PipelineSteps::evaluate_step() const {
  std::vector<std::string> args{"--run",
                                model_,
                                "--start",
                                "--select",
                                o_.select,
                                "--threads",
                                std::to_string(o_.threads),
                                "--judgements",
                                judgements_path(),
                                "--record",
                                "--removed",
                                removed_path()};
  if (o_.no_link) args.push_back("--no-link");
  if (o_.candidates > 0) args.insert(args.end(), {"--candidates", std::to_string(o_.candidates)});
  return {"evaluate", "evaluation", tool("kgsparse-eval"), args, logs_ + "/evaluate.txt", logs_ + "/evaluate.txt"};
}

std::string PipelineSteps::judgements_path() const { return run_layout::judgements_in(run_); }

// Only the first place is tested. A program missing from both still yields the tools/ path, so its
// absence shows when the step is started.
std::string PipelineSteps::tool(const std::string& name) const {
  fs::path in_folder = fs::path(programs_) / name;
  if (fs::exists(in_folder)) return in_folder.string();
  return (fs::path(programs_) / "tools" / name).string();
}

// With programs_ as build/tools the fallback is build/kgsparse. This needs a folder without a
// trailing slash, as parent_path of "build/tools/" is "build/tools".
std::string PipelineSteps::trainer() const {
  std::string path = (fs::path(programs_) / "kgsparse").string();
  if (!fs::exists(path)) path = (fs::path(programs_).parent_path() / "kgsparse").string();
  return path;
}

// On Linux the link names the running executable even when the shell found it through PATH and
// argv0 is a bare name. Where it cannot be read, argv0 is resolved against the current directory.
std::string program_folder(const char* argv0) {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) self = fs::absolute(argv0);
  return self.parent_path().string();
}

}  // namespace kgsparse
