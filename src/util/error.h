// The one error type of kgsparse. Readers and writers throw it with a message
// that names the file, the place and the rule ("../data/train.txt: triple 7:
// ..."), and a kind that callers branch on; only a main turns it into
// "kgsparse: error: ..." and exit status 1.
#pragma once

#include <stdexcept>
#include <string>

namespace kgsparse {

// What went wrong, for callers that react to it (the Python module raises
// its error classes by it) rather than to the words of the message.
enum class ErrorKind {
  input,        // the data, an option or a query cannot be taken
  file,         // a file or folder cannot be opened, read, written or replaced
  state,        // a folder's state refuses the work: in use, ended, changed under it
  interrupted,  // stopped by a signal; the same command goes on
  resources,    // memory or threads could not be had
};

// The kind's name as the error-kind file holds it ("input", "file", ...),
// and back; an unknown name reads as input.
const char* kind_name(ErrorKind kind);
ErrorKind kind_of_name(const std::string& name);

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& what) : std::runtime_error(what) {}
  Error(ErrorKind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  ErrorKind kind() const { return kind_; }

 private:
  ErrorKind kind_ = ErrorKind::input;
};

// An error of kind file: "PATH: WHAT: " and the system's reason from errno.
Error file_error(const std::string& path, const std::string& what);

// The environment variable that names a file for the kind of the error a
// program ends with: report_errors writes the kind's name there unless it
// already holds one, so that the first program of a pipeline to fail, the
// deepest, is the one a caller sees.
inline constexpr const char* kErrorKindVariable = "KGSPARSE_ERROR_KIND_FILE";

// Prints "PROGRAM: warning: TEXT" on standard error.
void warn(const std::string& text);

// The name that warnings and errors begin with: "kgsparse" unless a tool
// sets its own.
void set_program_name(const std::string& name);
const std::string& program_name();

// Runs a program's body and turns every exception that leaves it (Error,
// out of memory, any other) into one "PROGRAM: error: ..." line and status 1,
// its kind into the file that kErrorKindVariable names.
int report_errors(int (*body)(int, char**), int argc, char** argv);

// After this, report_errors flushes and checks standard output at the end
// of a body but leaves it open: for a process that runs one body after
// another (kgsparse-mpi serving kgsparse-run's stretches).
void keep_standard_output_open();

// The system's reason for the last failed call, from errno.
std::string system_reason();

// Throws Error naming path unless it is a regular file (or a link to one):
// a folder, a pipe or a device is no input file.
void require_regular_file(const std::string& path);

}  // namespace kgsparse
