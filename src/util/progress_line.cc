#include "util/progress_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace kgsparse {

namespace {

FILE* open_progress_stream() {
  if (const char* named = std::getenv(kProgressFdVariable)) {
    const std::string text = named;
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos && text.size() < 6) {
      const int fd = std::atoi(text.c_str());
      struct stat st {};
      if (fd > STDERR_FILENO && (isatty(fd) == 1 || (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode))))
        if (FILE* stream = fdopen(fd, "w")) return stream;
    }
  }
  return isatty(STDERR_FILENO) == 1 ? stderr : nullptr;
}

}  // namespace

FILE* progress_stream() {
  static FILE* const stream = open_progress_stream();
  return stream;
}

}  // namespace kgsparse
