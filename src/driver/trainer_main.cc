#include "driver/trainer_main.h"

#include <cstdio>
#include <ctime>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "driver/options.h"
#include "driver/output_folder.h"
#include "driver/prepare.h"
#include "driver/resume_data.h"
#include "loading/globals.h"
#include "loading/input_fingerprint.h"
#include "loading/patterns.h"
#include "model/checkpoint.h"
#include "model/train.h"
#include "util/atomic_file.h"
#include "util/error.h"
#include "util/folder_lock.h"
#include "util/number_text.h"
#include "util/random.h"
#include "util/run_files.h"
#include "util/run_record.h"
#include "util/run_settings.h"
#include "util/shape_limits.h"
#include "util/shell_words.h"
#include "util/version.h"

namespace kgsparse {

namespace {

// Whether the output folder's run.json was written for the checkpoint of
// epoch; a stop between the two leaves it behind, or missing.
bool run_record_shows(const RunSettings& s, int epoch) {
  try {
    return RunRecord::read(s.output_dir + run_file::kRecord).whole_of("last_epoch") == epoch;
  } catch (const Error&) {
    return false;
  }
}

// The settings a resumed run must share with its checkpoint, in the order
// they are compared: the option, whether the two differ, and each side as
// the option writes it; the seed only when the run gives one. A setting the
// command line did not give is the checkpoint's (take).
struct ResumeComparison {
  const char* option;
  bool (*differ)(const Checkpoint&, const RunSettings&, const GivenOptions&);
  std::string (*then)(const Checkpoint&);
  std::string (*now)(const RunSettings&);
  void (*take)(const Checkpoint&, RunSettings&) = nullptr;
};

const ResumeComparison kResumeComparisons[] = {
    {"-size", [](const Checkpoint& c, const RunSettings& s, const GivenOptions&) { return c.size != s.size; },
     [](const Checkpoint& c) { return std::to_string(c.size); },
     [](const RunSettings& s) { return std::to_string(s.size); },
     [](const Checkpoint& c, RunSettings& s) { s.size = c.size; }},
    {"-margin", [](const Checkpoint& c, const RunSettings& s, const GivenOptions&) { return c.margin != s.margin; },
     [](const Checkpoint& c) { return format_double(c.margin); },
     [](const RunSettings& s) { return format_double(s.margin); },
     [](const Checkpoint& c, RunSettings& s) { s.margin = c.margin; }},
    // The method by its kind: any value but 0 is bern.
    {"-method",
     [](const Checkpoint& c, const RunSettings& s, const GivenOptions&) { return (c.method == 0) != (s.method == 0); },
     [](const Checkpoint& c) { return std::to_string(c.method); },
     [](const RunSettings& s) { return std::to_string(s.method); },
     [](const Checkpoint& c, RunSettings& s) { s.method = c.method; }},
    {"-seed",
     [](const Checkpoint& c, const RunSettings& s, const GivenOptions& given) {
       return given.seed && c.seed != s.seed;
     },
     [](const Checkpoint& c) { return std::to_string(c.seed); },
     [](const RunSettings& s) { return std::to_string(s.seed); }},
    {"-save-every",
     [](const Checkpoint& c, const RunSettings& s, const GivenOptions&) { return c.save_every != s.save_every; },
     [](const Checkpoint& c) { return std::to_string(c.save_every); },
     [](const RunSettings& s) { return std::to_string(s.save_every); },
     [](const Checkpoint& c, RunSettings& s) { s.save_every = c.save_every; }},
    {"-rate", [](const Checkpoint& c, const RunSettings& s, const GivenOptions&) { return c.rate != s.rate; },
     [](const Checkpoint& c) { return format_double(c.rate); },
     [](const RunSettings& s) { return format_double(s.rate); },
     [](const Checkpoint& c, RunSettings& s) { s.rate = c.rate; }},
    {"-batches", [](const Checkpoint& c, const RunSettings& s, const GivenOptions&) { return c.batches != s.batches; },
     [](const Checkpoint& c) { return std::to_string(c.batches); },
     [](const RunSettings& s) { return std::to_string(s.batches); },
     [](const Checkpoint& c, RunSettings& s) { s.batches = c.batches; }},
    {"-start-matrices",
     [](const Checkpoint& c, const RunSettings& s, const GivenOptions&) { return c.start_matrices != s.start_matrices; },
     [](const Checkpoint& c) { return std::string(c.start_matrices ? "given" : "not given"); },
     [](const RunSettings& s) { return std::string(s.start_matrices ? "given" : "not given"); },
     [](const Checkpoint& c, RunSettings& s) { s.start_matrices = c.start_matrices; }},
    {"-self-negatives",
     [](const Checkpoint& c, const RunSettings& s, const GivenOptions&) { return c.self_negatives != s.self_negatives; },
     [](const Checkpoint& c) { return format_double(c.self_negatives); },
     [](const RunSettings& s) { return format_double(s.self_negatives); },
     [](const Checkpoint& c, RunSettings& s) { s.self_negatives = c.self_negatives; }},
};

// Checks a checkpoint against the settings of this run before anything is
// loaded; the inputs are compared by fingerprint. Settings that were not
// given are taken from the checkpoint.
void check_resume_point(const Checkpoint& c, const GivenOptions& given, RunSettings& s) {
  const std::string path = checkpoint_path();
  auto differs = [&](const std::string& what, const std::string& then, const std::string& now) {
    throw Error(path + ": the checkpoint was made with " + what + " " + then + ", this run has " + now);
  };
  std::string taken;
  for (const ResumeComparison& r : kResumeComparisons) {
    if (r.take != nullptr && given.settings.count(r.option) == 0) {
      if (r.differ(c, s, given)) taken += std::string(taken.empty() ? "" : ", ") + r.option + " " + r.then(c);
      r.take(c, s);
    }
    if (r.differ(c, s, given)) differs(r.option, r.then(c), r.now(s));
  }
  if (!taken.empty()) std::cerr << "kgsparse: " << taken << ", as the checkpoint has them" << std::endl;
  // The run goes on with the checkpoint's own values: its method's number
  // and its seed, which the checkpoint and run.json then write again.
  s.method = c.method;
  if (!given.epochs && c.epochs > 0) s.epochs = c.epochs;
  if (!given.keep_last) s.keep_last = c.keep_last;
  if (c.inputs != fingerprint_inputs(s.data_dir))
    throw Error(ErrorKind::state,
                path + ": the input files in " + s.data_dir + " differ from those the checkpoint was made from");
  // A run that saved its last epoch but was stopped before its run.json
  // only writes that.
  if (c.epoch >= s.epochs - 1 && (c.epoch > s.epochs - 1 || run_record_shows(s, c.epoch)))
    throw Error(ErrorKind::state, path + ": the run already ended at epoch " + std::to_string(c.epoch) + "; give a larger -epochs");
  s.seed = c.seed;
}

// The four settings lines and the method's name, before anything is loaded.
void print_settings(const RunSettings& s) {
  std::cout << "size = " << s.size << std::endl;
  std::cout << "learing rate = " << s.rate << std::endl;
  std::cout << "margin = " << s.margin << std::endl;
  version = (s.method == 0) ? "unif" : "bern";
  std::cout << "method = " << version << std::endl;
}

// Refuses a size whose matrices alone would not fit the machine, before
// the data folder is read.
void check_size(int size) {
  const std::uint64_t need = training_bytes(1, 0, size);
  const std::uint64_t have = physical_memory_bytes();
  if (have != 0 && need > have)
    throw Error("-size: " + std::to_string(size) + " needs " + std::to_string(need) +
                " bytes for the matrices of one relation alone, more than the machine's " + std::to_string(have));
}

// The command line again, quoted for the shell, with -resume.
std::string resume_command(int argc, char** argv) {
  bool resumes = false;
  for (int a = 1; a < argc; ++a) resumes = resumes || std::string(argv[a]) == "-resume";
  const std::string command = shell_words(argc, argv);
  return resumes ? command : command + " -resume";
}

bool follower = false;

// Everything before loading: the options, the output folder, the checkpoint
// of a resumed run. Returns false after -help.
bool set_up(int argc, char** argv) {
  GivenOptions given;
  if (!read_options(argc, argv, run_settings, given)) return false;
  run_settings.seed = static_cast<unsigned int>(std::time(nullptr));
  if (given.seed) run_settings.seed = given.seed_value;
  run_settings.resume_command = resume_command(argc, argv);
  check_size(run_settings.size);
  if (follower)
    run_settings.output_dir = given.output.empty() || given.output.back() == '/' ? given.output : given.output + "/";
  else
    prepare_output_folder(given, run_settings);
  // A partitioned run continues from the record of its rounds.
  if (run_settings.resume && run_settings.partitions == 0) {
    resume_point = read_checkpoint(checkpoint_path());
    if (!given.data)
      run_settings.data_dir = resumed_data_folder(resume_point, run_settings.output_dir, run_settings.data_dir);
    check_resume_point(resume_point, given, run_settings);
  }
  return true;
}

}  // namespace

namespace {

// The run after the options: settings lines, loading, training.
int run(ModelRunner run_model) {
  const RunSettings& s = run_settings;
  // Nothing draws from the generator before training, so seeding here, after
  // the options, gives the same sequence as seeding first.
  seed_generator(s.seed);
  std::cerr << "kgsparse: seed " << s.seed << std::endl;
  print_settings(s);
  prepare();
  run_model(s);
  return 0;
}

ModelRunner runner = nullptr;

int whole_run(int argc, char** argv) {
  if (!set_up(argc, argv)) return 0;
  remove_temporary_files_on_signal();
  return run(runner);
}

}  // namespace

void follow_the_first_process() { follower = true; }

void reset_trainer_state() {
  reset_loading_globals();
  version.clear();
  run_settings = RunSettings();
  L1_flag = true;
  train = Train();
  resume_point = Checkpoint();
  release_folder_locks();
}

int trainer_main(int argc, char** argv, ModelRunner run_model) {
  shape_pattern_table(sparse_id_r, relation_number, kDefaultSize);
  shape_pattern_table(sparse_id_l, relation_number, kDefaultSize);
  runner = run_model;
  return report_errors(whole_run, argc, argv);
}

}  // namespace kgsparse
