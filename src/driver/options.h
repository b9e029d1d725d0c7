// The trainer's command line: options looked up one by one with ArgPos in a
// fixed order, strict values, and a refusal of anything that looks like an
// option but is none.
#pragma once

#include <string>
#include <vector>

#include "util/run_settings.h"

namespace kgsparse {

// Which options the command line gave, where the driver must tell a given
// value from a default (resuming, the output folder).
struct GivenOptions {
  bool seed = false;
  unsigned int seed_value = 0;
  bool epochs = false;
  bool keep_last = false;
  bool data = false;
  bool run_control = false;  // any option that makes the run keep a checkpoint
  std::string output;        // as given; empty for the working folder
};

// The arguments with two-dash spellings of the trainer's options ("--epochs")
// written as the options themselves ("-epochs"); argv[0] first.
std::vector<std::string> one_dash_spellings(int argc, char** argv);

// True when -help, --help or -h is among the arguments.
bool wants_help(int argc, char** argv);
// True when an argument asks for the version (-version, or --version spelled as one dash).
bool wants_version(int argc, char** argv);

// The help text: every option with its default.
std::string trainer_usage();

// Throws Error for the first argument that starts with '-', is no option and
// is not the value of the option before it, naming the nearest option.
void check_unknown_options(int argc, char** argv);

// Reads every option in lookup order into settings; throws Error naming the
// option for a bad value. A missing value prints "Argument missing for ..."
// and exits 1, as ArgPos does.
RunSettings read_options(int argc, char** argv, GivenOptions& given);

}  // namespace kgsparse
