// The first process's standard output and error sent to a training
// stretch's logs for as long as the value lives, then put back; both log
// files must exist. A stretch whose logs cannot be opened is an error that
// leaves the process's descriptors as they were.
#pragma once

#include <string>

namespace kgsparse {

class StretchLogs {
 public:
  StretchLogs(const std::string& out_path, const std::string& err_path);
  ~StretchLogs();
  StretchLogs(const StretchLogs&) = delete;
  StretchLogs& operator=(const StretchLogs&) = delete;

 private:
  int saved_out_ = -1;
  int saved_err_ = -1;
};

}  // namespace kgsparse
