// The one error type of kgsparse. Readers and writers throw it with a message
// that names the file, the place and the rule ("../data/train.txt: triple 7:
// ..."); only a main turns it into "kgsparse: error: ..." and exit status 1.
#pragma once

#include <stdexcept>
#include <string>

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Prints "kgsparse: warning: TEXT" on standard error.
void warn(const std::string& text);

// The system's reason for the last failed call, from errno.
std::string system_reason();
