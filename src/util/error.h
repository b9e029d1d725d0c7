// The one error type of kgsparse. Readers and writers throw it with a message
// that names the file, the place and the rule ("../data/train.txt: triple 7:
// ..."); only a main turns it into "kgsparse: error: ..." and exit status 1.
#pragma once

#include <stdexcept>
#include <string>

namespace kgsparse {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Prints "PROGRAM: warning: TEXT" on standard error.
void warn(const std::string& text);

// The name that warnings and errors begin with: "kgsparse" unless a tool
// sets its own.
void set_program_name(const std::string& name);
const std::string& program_name();

// Runs a program's body and turns every exception that leaves it (Error,
// out of memory, any other) into one "PROGRAM: error: ..." line and status 1.
int report_errors(int (*body)(int, char**), int argc, char** argv);

// The system's reason for the last failed call, from errno.
std::string system_reason();

// Throws Error naming path unless it is a regular file (or a link to one):
// a folder, a pipe or a device is no input file.
void require_regular_file(const std::string& path);

}  // namespace kgsparse
