// The trainer's command line: one table of the option parser, looked up in
// its order with ArgPos, strict values, and a refusal of anything that looks
// like an option but is none.
#pragma once

#include <set>
#include <string>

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
  // The settings a resume compares with its checkpoint that the command
  // line gave ("-size", "-rate", ...); the others it takes from the checkpoint.
  std::set<std::string> settings;
};

// Reads every option in lookup order into settings and given; throws Error
// naming the option for a bad value or an argument that is no option. A
// missing value prints "Argument missing for ..." and exits 1, as ArgPos
// does. Returns false after printing the help (every option with its
// default) or the version.
bool read_options(int argc, char** argv, RunSettings& settings, GivenOptions& given);

}  // namespace kgsparse
