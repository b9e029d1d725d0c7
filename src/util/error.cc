#include "util/error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <new>
#include <system_error>

namespace kgsparse {

namespace {
std::string& program() {
  static std::string name = "kgsparse";
  return name;
}
}  // namespace

void set_program_name(const std::string& name) { program() = name; }
const std::string& program_name() { return program(); }

namespace {
constexpr const char* kKindNames[] = {"input", "file", "state", "interrupted", "resources"};
}  // namespace

const char* kind_name(ErrorKind kind) { return kKindNames[static_cast<int>(kind)]; }

ErrorKind kind_of_name(const std::string& name) {
  for (int k = 0; k < static_cast<int>(std::size(kKindNames)); ++k)
    if (name == kKindNames[k]) return static_cast<ErrorKind>(k);
  return ErrorKind::input;
}

Error file_error(const std::string& path, const std::string& what) {
  return Error(ErrorKind::file, path + ": " + what + ": " + std::strerror(errno));
}

void warn(const std::string& text) { std::cerr << program() << ": warning: " << text << std::endl; }

namespace {

bool keeps_standard_output = false;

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
  if (keeps_standard_output) return "";
  if (std::fclose(stdout) != 0) return std::strerror(errno);
  return "";
}

// Writes the kind's name into the file the environment names, unless that
// already holds one (a step of this program failed first). Best effort: the
// error line on standard error is the report, this only its kind.
void record_kind(ErrorKind kind) {
  const char* path = std::getenv(kErrorKindVariable);
  if (path == nullptr || *path == '\0') return;
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  struct stat st {};
  if (fstat(fd, &st) == 0 && st.st_size == 0) {
    const char* name = kind_name(kind);
    const ssize_t written = write(fd, name, std::strlen(name));
    (void)written;
  }
  close(fd);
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
    record_kind(e.kind());
  } catch (const std::bad_alloc&) {
    std::cerr << program() << ": error: out of memory" << std::endl;
    record_kind(ErrorKind::resources);
  } catch (const std::system_error& e) {
    std::cerr << program() << ": error: " << e.what() << std::endl;
    record_kind(ErrorKind::resources);
  } catch (const std::exception& e) {
    std::cerr << program() << ": error: " << e.what() << std::endl;
    record_kind(ErrorKind::input);
  }
  return 1;
}

void keep_standard_output_open() { keeps_standard_output = true; }

std::string system_reason() { return std::strerror(errno); }

void require_regular_file(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) throw file_error(path, "cannot open");
  if (S_ISDIR(st.st_mode)) throw Error(ErrorKind::file, path + ": cannot open: it is a folder, not a file");
  if (!S_ISREG(st.st_mode)) throw Error(ErrorKind::file, path + ": cannot open: it is not a regular file");
}

}  // namespace kgsparse
