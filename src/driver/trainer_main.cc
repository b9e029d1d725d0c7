#include "driver/trainer_main.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <new>
#include <string>

#include "driver/arg_pos.h"
#include "driver/settings.h"
#include "loading/globals.h"
#include "loading/patterns.h"
#include "loading/prepare.h"
#include "model/checkpoint.h"
#include "util/atomic_file.h"
#include "util/error.h"
#include "util/random.h"

namespace {

constexpr char kUsage[] =
    "usage: kgsparse [options]\n"
    "Trains the sparse transfer-matrix embedding on the data folder and writes\n"
    "the model after every saved epoch.\n"
    "\n"
    "  -size N        vector length, 0 to 20                    (default 20)\n"
    "  -margin N      margin of the ranking loss, a whole number (default 4)\n"
    "  -method N      0: corrupt head or tail 50/50 (unif); other: by relation (bern)\n"
    "                                                           (default 1)\n"
    "  -seed N        generator seed, 0 to 4294967295           (default: the clock)\n"
    "  -epochs N      number of epochs, at least 1              (default 1000)\n"
    "  -data DIR      folder of the seven input files           (default ../data)\n"
    "  -output DIR    folder of the epoch files, made if missing (default: working folder)\n"
    "  -save-every N  write the files after every Nth epoch and the last (default 1)\n"
    "  -keep-last K   keep only the files of the last K saved epochs (default: keep all)\n"
    "  -resume        continue the run whose checkpoint is in the output folder\n"
    "  -help          print this help and exit\n"
    "\n"
    "With any of -epochs, -output, -save-every, -keep-last or -resume, every saved\n"
    "epoch also writes kgsparse.checkpoint to the output folder, from which -resume\n"
    "continues the run byte for byte.\n";

// Parses a generator seed: a decimal number from 0 to 4294967295.
bool parse_seed(const char* text, unsigned int& seed) {
  if (*text < '0' || *text > '9') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || value > 4294967295ULL) return false;
  seed = static_cast<unsigned int>(value);
  return true;
}

// Parses a whole number of at least min; throws Error naming the option.
int parse_count(const char* option, const char* text, int min) {
  errno = 0;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || errno != 0 || value < min || value > 1000000000)
    throw Error(std::string(option) + ": '" + text + "' is not a whole number of at least " + std::to_string(min));
  return static_cast<int>(value);
}

bool has_flag(const char* flag, int argc, char** argv) {
  for (int a = 1; a < argc; ++a)
    if (std::strcmp(argv[a], flag) == 0) return true;
  return false;
}

// The options of run control, after the three of the plain run and -seed.
void read_run_options(int argc, char** argv) {
  int i;
  bool any = false;
  if ((i = ArgPos("-epochs", argc, argv)) > 0) {
    run_control.epochs = parse_count("-epochs", argv[i + 1], 1);
    any = true;
  }
  if ((i = ArgPos("-data", argc, argv)) > 0) run_control.data_dir_name = argv[i + 1];
  if ((i = ArgPos("-output", argc, argv)) > 0) {
    run_control.output_dir_name = argv[i + 1];
    any = true;
  }
  if ((i = ArgPos("-save-every", argc, argv)) > 0) {
    run_control.save_every = parse_count("-save-every", argv[i + 1], 1);
    any = true;
  }
  if ((i = ArgPos("-keep-last", argc, argv)) > 0) {
    run_control.keep_last = parse_count("-keep-last", argv[i + 1], 1);
    any = true;
  }
  run_control.resume = has_flag("-resume", argc, argv);
  run_control.checkpoint = any || run_control.resume;
}

void prepare_output_folder() {
  const std::string& dir = run_control.output_dir_name;
  if (dir.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error || !std::filesystem::is_directory(dir))
    throw Error(dir + ": cannot make the output folder: " + (error ? error.message() : "not a folder"));
  output_dir = dir.back() == '/' ? dir : dir + "/";
}

// Checks a checkpoint against the settings of this run before anything is
// loaded; the inputs are compared by fingerprint.
void check_resume_point(const Checkpoint& c, int size, double margin, int method, bool seed_given, unsigned seed) {
  const std::string path = checkpoint_path();
  auto differs = [&](const std::string& what, const std::string& then, const std::string& now) {
    throw Error(path + ": the checkpoint was made with " + what + " " + then + ", this run has " + now);
  };
  if (c.size != size) differs("-size", std::to_string(c.size), std::to_string(size));
  if (c.margin != margin) differs("-margin", std::to_string(c.margin), std::to_string(margin));
  if ((c.method == 0) != (method == 0)) differs("-method", std::to_string(c.method), std::to_string(method));
  if (seed_given && c.seed != seed) differs("-seed", std::to_string(c.seed), std::to_string(seed));
  if (c.save_every != run_control.save_every)
    differs("-save-every", std::to_string(c.save_every), std::to_string(run_control.save_every));
  if (c.inputs != fingerprint_inputs(data_dir))
    throw Error(path + ": the input files in " + data_dir + " differ from those the checkpoint was made from");
  if (c.epoch >= run_control.epochs - 1)
    throw Error(path + ": the run already ended at epoch " + std::to_string(c.epoch) + "; give a larger -epochs");
}

}  // namespace

int trainer_main(int argc, char** argv, ModelRunner run_model) {
  if (has_flag("-help", argc, argv) || has_flag("--help", argc, argv)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  unsigned int seed = static_cast<unsigned int>(std::time(nullptr));
  int size = 20;
  double rate = 0.001;
  double margin = 4;
  int method = 1;

  shape_pattern_table(sparse_id_r, size);
  shape_pattern_table(sparse_id_l, size);

  try {
    int i;
    if ((i = ArgPos("-size", argc, argv)) > 0) size = std::atoi(argv[i + 1]);
    if ((i = ArgPos("-margin", argc, argv)) > 0) margin = std::atoi(argv[i + 1]);
    if ((i = ArgPos("-method", argc, argv)) > 0) method = std::atoi(argv[i + 1]);
    bool seed_given = (i = ArgPos("-seed", argc, argv)) > 0;
    if (seed_given && !parse_seed(argv[i + 1], seed))
      throw Error(std::string("-seed: '") + argv[i + 1] + "' is not a whole number from 0 to 4294967295");
    read_run_options(argc, argv);
    if (size < 0 || size > 20)
      throw Error("-size: " + std::to_string(size) + " is outside 0 to 20 (the pattern files hold 20 rows per relation)");
    data_dir = run_control.data_dir_name;
    prepare_output_folder();
    if (run_control.resume) {
      resume_point = read_checkpoint(checkpoint_path());
      check_resume_point(resume_point, size, margin, method, seed_given, seed);
      seed = resume_point.seed;
    }
  } catch (const Error& e) {
    std::cerr << "kgsparse: error: " << e.what() << std::endl;
    return 1;
  }
  run_control.seed = seed;
  // Nothing draws from the generator before training, so seeding here, after
  // the options, gives the same sequence as seeding first.
  seed_generator(seed);
  std::cerr << "kgsparse: seed " << seed << std::endl;

  std::cout << "size = " << size << std::endl;
  std::cout << "learing rate = " << rate << std::endl;
  std::cout << "margin = " << margin << std::endl;
  version = (method == 0) ? "unif" : "bern";
  std::cout << "method = " << version << std::endl;

  remove_temporary_files_on_signal();
  try {
    model_size = size;
    prepare();
    run_model(size, rate, margin, method);
  } catch (const Error& e) {
    std::cerr << "kgsparse: error: " << e.what() << std::endl;
    return 1;
  } catch (const std::bad_alloc&) {
    std::cerr << "kgsparse: error: out of memory" << std::endl;
    return 1;
  }
  return 0;
}
