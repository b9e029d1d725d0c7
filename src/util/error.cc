#include "util/error.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>

namespace kgsparse {

namespace {
std::string& program() {
  static std::string name = "kgsparse";
  return name;
}
}  // namespace

void set_program_name(const std::string& name) { program() = name; }
const std::string& program_name() { return program(); }

void warn(const std::string& text) { std::cerr << program() << ": warning: " << text << std::endl; }

namespace {

// Flushes and closes standard output; the reason when anything written
// there was lost (a full disk, a closed pipe), else empty. A write that
// failed earlier leaves only its mark on the stream, not its reason.
std::string close_standard_output() {
  std::cout.flush();
  const bool streamed = static_cast<bool>(std::cout);
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (!flushed && errno != 0) return std::strerror(errno);
  if (!flushed || std::ferror(stdout) || !streamed) return "some of it was lost";
  if (std::fclose(stdout) != 0) return std::strerror(errno);
  return "";
}

}  // namespace

int report_errors(int (*body)(int, char**), int argc, char** argv) {
  try {
    const int status = body(argc, argv);
    const std::string lost = close_standard_output();
    if (!lost.empty()) {
      std::cerr << program() << ": error: standard output: cannot write: " << lost << std::endl;
      return 1;
    }
    return status;
  } catch (const Error& e) {
    std::cerr << program() << ": error: " << e.what() << std::endl;
  } catch (const std::bad_alloc&) {
    std::cerr << program() << ": error: out of memory" << std::endl;
  } catch (const std::exception& e) {
    std::cerr << program() << ": error: " << e.what() << std::endl;
  }
  return 1;
}

std::string system_reason() { return std::strerror(errno); }

void require_regular_file(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) throw Error(path + ": cannot open: " + system_reason());
  if (S_ISDIR(st.st_mode)) throw Error(path + ": cannot open: it is a folder, not a file");
  if (!S_ISREG(st.st_mode)) throw Error(path + ": cannot open: it is not a regular file");
}

}  // namespace kgsparse
