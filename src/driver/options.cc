#include "driver/options.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "driver/arg_pos.h"
#include "util/cores.h"
#include "util/edit_distance.h"
#include "util/error.h"
#include "util/number_text.h"
#include "util/shape_limits.h"

namespace kgsparse {

namespace {

struct OptionInfo {
  const char* name;
  bool takes_value;
};

// Every option of the trainer, in lookup order.
constexpr OptionInfo kOptions[] = {
    {"-size", true},    {"-margin", true},  {"-method", true},     {"-seed", true},      {"-epochs", true},
    {"-data", true},    {"-output", true},  {"-save-every", true}, {"-keep-last", true}, {"-rate", true},
    {"-batches", true}, {"-threads", true}, {"-resume", false},    {"-help", false},     {"-version", false},
};

const OptionInfo* find_option(const char* arg) {
  for (const OptionInfo& o : kOptions)
    if (std::strcmp(o.name, arg) == 0) return &o;
  return nullptr;
}

// A whole number from min to max; throws Error naming the option.
int whole_value(const char* option, const char* text, long long min, long long max, const std::string& range) {
  long long value = 0;
  if (!parse_whole(text, min, max, value))
    throw Error(std::string(option) + ": '" + text + "' is not a whole number " + range);
  return static_cast<int>(value);
}

constexpr long long kCountLimit = 1000000000;

}  // namespace

std::vector<std::string> one_dash_spellings(int argc, char** argv) {
  std::vector<std::string> words;
  for (int a = 0; a < argc; ++a) {
    std::string w = argv[a];
    if (a > 0 && w.rfind("--", 0) == 0 && find_option(w.c_str() + 1) != nullptr) w.erase(0, 1);
    words.push_back(w);
  }
  return words;
}

bool wants_version(int argc, char** argv) {
  for (int a = 1; a < argc; ++a)
    if (std::strcmp(argv[a], "-version") == 0) return true;
  return false;
}

bool wants_help(int argc, char** argv) {
  for (int a = 1; a < argc; ++a)
    if (std::strcmp(argv[a], "-help") == 0 || std::strcmp(argv[a], "--help") == 0 || std::strcmp(argv[a], "-h") == 0)
      return true;
  return false;
}

std::string trainer_usage() {
  return "usage: kgsparse [options]\n"
         "Trains the sparse transfer-matrix embedding on the data folder and writes\n"
         "the model after every saved epoch.\n"
         "\n"
         "  -size N        vector length, 0 to " +
         std::to_string(kLargestSize) + " (memory permitting)   (default " + std::to_string(kDefaultSize) +
         ")\n"
         "  -margin N      margin of the ranking loss, a whole number (default 4)\n"
         "  -method N      0: corrupt head or tail 50/50 (unif); other: by relation (bern)\n"
         "                                                           (default 1)\n"
         "  -seed N        generator seed, 0 to 4294967295           (default: the clock)\n"
         "  -epochs N      number of epochs, at least 1              (default 1000)\n"
         "  -data DIR      folder of the seven input files           (default ../data)\n"
         "  -output DIR    folder of the epoch files, made if missing (default: working folder)\n"
         "  -save-every N  write the files after every Nth epoch and the last (default 1)\n"
         "  -keep-last K   keep only the files of the last K saved epochs (default: keep all)\n"
         "  -rate R        learning rate, a positive number          (default 0.001)\n"
         "  -batches N     mini-batches per epoch, at least 1        (default 100)\n"
         "  -threads N     threads that train; any count gives the same bytes\n"
         "                 (default: the cores less what drawing and planning the\n"
         "                 batches takes, 1 of 4-11, 2 of 12 or more; here " +
         std::to_string(default_training_threads()) + " of " + std::to_string(available_cores()) +
         ")\n"
         "  -resume        continue the run whose checkpoint is in the output folder\n"
         "  -help          print this help and exit\n"
         "  -version       print the version and exit\n"
         "\n"
         "Options may also be spelled with two dashes (--epochs). With any of -epochs,\n"
         "-output, -save-every, -keep-last or -resume, every saved epoch also writes\n"
         "kgsparse.checkpoint to the output folder, from which -resume continues the\n"
         "run byte for byte. A new run refuses an output folder that holds another\n"
         "run's files.\n";
}

void check_unknown_options(int argc, char** argv) {
  for (int a = 1; a < argc; ++a) {
    const OptionInfo* option = find_option(argv[a]);
    if (option != nullptr) {
      if (option->takes_value) ++a;  // its value may look like an option ("-method -3")
      continue;
    }
    std::string arg = argv[a];
    const bool option_like = arg[0] == '-';
    const std::string spelled = option_like ? arg : "-" + arg;
    const char* nearest = kOptions[0].name;
    std::size_t best = edit_distance(spelled, nearest);
    for (const OptionInfo& o : kOptions) {
      std::size_t d = edit_distance(spelled, o.name);
      if (d < best) best = d, nearest = o.name;
    }
    if (option_like) throw Error(arg + ": unknown option; did you mean " + nearest + "? (see -help)");
    // A word that is no option's value trains nothing it names.
    if (best <= 2) throw Error(arg + ": not an option; did you mean " + nearest + "? (see -help)");
    throw Error(arg +
                ": not an option: the trainer takes options alone (the data folder is given with -data DIR, "
                "the output folder with -output DIR; see -help)");
  }
}

namespace {

// What atoi reads a number from: blanks, a sign, then a digit.
bool begins_with_number(const char* text) {
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  if (*text == '+' || *text == '-') ++text;
  return std::isdigit(static_cast<unsigned char>(*text)) != 0;
}

}  // namespace

RunSettings read_options(int argc, char** argv, GivenOptions& given) {
  RunSettings s;
  s.threads = default_training_threads();
  int i;
  const char* size_text = nullptr;
  if ((i = ArgPos("-size", argc, argv)) > 0) {
    size_text = argv[i + 1];
    s.size = std::atoi(argv[i + 1]);
    if (s.size < 0 || s.size > kLargestSize)
      throw Error("-size: " + std::to_string(s.size) + " is outside 0 to " + std::to_string(kLargestSize));
  }
  if ((i = ArgPos("-margin", argc, argv)) > 0) s.margin = std::atoi(argv[i + 1]);
  if ((i = ArgPos("-method", argc, argv)) > 0) s.method = std::atoi(argv[i + 1]);
  if ((i = ArgPos("-seed", argc, argv)) > 0) {
    long long seed = 0;
    if (!parse_whole(argv[i + 1], 0, 4294967295LL, seed))
      throw Error(std::string("-seed: '") + argv[i + 1] + "' is not a whole number from 0 to 4294967295");
    given.seed = true;
    given.seed_value = static_cast<unsigned int>(seed);
  }
  if ((i = ArgPos("-epochs", argc, argv)) > 0) {
    s.epochs = whole_value("-epochs", argv[i + 1], 1, kCountLimit, "of at least 1");
    given.epochs = given.run_control = true;
  }
  if ((i = ArgPos("-data", argc, argv)) > 0) {
    s.data_dir = argv[i + 1];
    given.data = true;
  }
  if ((i = ArgPos("-output", argc, argv)) > 0) {
    given.output = argv[i + 1];
    given.run_control = true;
  }
  if ((i = ArgPos("-save-every", argc, argv)) > 0) {
    s.save_every = whole_value("-save-every", argv[i + 1], 1, kCountLimit, "of at least 1");
    given.run_control = true;
  }
  if ((i = ArgPos("-keep-last", argc, argv)) > 0) {
    s.keep_last = whole_value("-keep-last", argv[i + 1], 1, kCountLimit, "of at least 1");
    given.keep_last = given.run_control = true;
  }
  if ((i = ArgPos("-rate", argc, argv)) > 0) {
    if (!parse_real(argv[i + 1], s.rate) || !(s.rate > 0))
      throw Error(std::string("-rate: '") + argv[i + 1] + "' is not a positive finite number");
  }
  if ((i = ArgPos("-batches", argc, argv)) > 0)
    s.batches = whole_value("-batches", argv[i + 1], 1, kCountLimit, "of at least 1");
  if ((i = ArgPos("-threads", argc, argv)) > 0)
    s.threads = whole_value("-threads", argv[i + 1], 1, 4096, "from 1 to 4096");
  for (int a = 1; a < argc; ++a)
    if (std::strcmp(argv[a], "-resume") == 0) s.resume = true;
  s.checkpoint = given.run_control || s.resume;
  // A size that starts with a number counts by its leading digits; one that
  // does not would make a model of size 0. Refused once every option has
  // been looked up, so that a missing value is said first.
  if (size_text != nullptr && !begins_with_number(size_text))
    throw Error(std::string("-size: '") + size_text + "' is not a number");
  return s;
}

}  // namespace kgsparse
