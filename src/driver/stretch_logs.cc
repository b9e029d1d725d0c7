/*
 * Points the standard output and error descriptors at log files and keeps duplicates of the old
 * ones for the destructor to put back. Both logs are opened and both duplicates taken before
 * either descriptor changes, so a failure up to then leaves the output where it was.
 */
#include "driver/stretch_logs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "util/error.h"

namespace kgsparse {

namespace {

int open_log(const std::string& path) { return open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC); }

void close_open(int fd) {
  if (fd >= 0) close(fd);
}

}  // namespace

StretchLogs::StretchLogs(const std::string& out_path, const std::string& err_path) {
  // Buffered text belongs to the old output; flushed after dup2 it would land in the log.
  std::cout.flush();
  std::fflush(nullptr);
  const int out = open_log(out_path);
  // One path for both shares one descriptor, hence the err != out tests before each second close.
  const int err = err_path == out_path ? out : open_log(err_path);
  if (out < 0 || err < 0) {
    const Error error = file_error(out < 0 ? out_path : err_path, "cannot write the stretch's logs");
    close_open(out);
    if (err != out) close_open(err);
    throw error;
  }
  saved_out_ = dup(STDOUT_FILENO);
  saved_err_ = saved_out_ < 0 ? -1 : dup(STDERR_FILENO);
  if (saved_err_ < 0) {
    const Error error = file_error(out_path, "cannot keep the standard output and error for after the stretch");
    close_open(saved_out_);
    close(out);
    if (err != out) close(err);
    throw error;
  }
  dup2(out, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  close(out);
  if (err != out) close(err);
}

StretchLogs::~StretchLogs() {
  // Flushed before the descriptors are put back, so the stretch's last lines still reach its logs.
  std::cout.flush();
  std::fflush(nullptr);
  dup2(saved_out_, STDOUT_FILENO);
  dup2(saved_err_, STDERR_FILENO);
  close(saved_out_);
  close(saved_err_);
}

}  // namespace kgsparse
