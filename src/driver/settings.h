// Run-wide settings that the driver fixes before loading.
#pragma once

#include <string>

// "bern" or "unif": the sampling method's name, part of every output file name.
extern std::string version;

// The folder prefix of the epoch files: empty for the working folder, else
// ending in '/'.
extern std::string output_dir;
