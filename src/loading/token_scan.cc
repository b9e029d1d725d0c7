/*
 * Cuts a stdio stream into whitespace-separated tokens. They land in the shared buf, so a caller
 * must copy a token before the next scan overwrites it.
 */
#include "loading/token_scan.h"

#include <cctype>
#include <cerrno>

#include "loading/globals.h"
#include "util/error.h"

namespace kgsparse {

InputFile::InputFile(const std::string& path) : file_(std::fopen(path.c_str(), "r")), path_(path) {
  if (file_ == nullptr) throw file_error(path, "cannot open");
}

InputFile::InputFile(FILE* file, const std::string& name) : file_(file), path_(name) {}

InputFile::~InputFile() {
  if (file_ != nullptr) std::fclose(file_);
}

void InputFile::check_read() const {
  if (std::ferror(file_)) throw file_error(path_, "cannot read");
}

bool scan_token(const InputFile& in, const char* unit, long number) {
  static_assert(kBufSize == 100000, "the width below is kBufSize - 1");
  errno = 0;
  if (std::fscanf(in.get(), "%99999s", buf) != 1) {
    in.check_read();
    return false;
  }
  // A full token puts its last character at index 99998, so a zero there rules one out cheaply. A
  // longer token scanned earlier can leave a stale byte there, hence the length test. Exactly
  // 99999 characters pass when whitespace or the end follows.
  if (buf[kBufSize - 2] != '\0' && std::char_traits<char>::length(buf) == kBufSize - 1) {
    int next = std::fgetc(in.get());
    if (next != EOF && !std::isspace(next))
      throw Error(in.path() + ": " + unit + " " + std::to_string(number) + ": a token longer than 99999 characters");
    if (next != EOF) std::ungetc(next, in.get());
  }
  return true;
}

}  // namespace kgsparse
