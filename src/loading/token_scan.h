// Input files and the whitespace-separated tokens they are made of.
#pragma once

#include <cstdio>
#include <string>

namespace kgsparse {

// An input file open for reading, closed on destruction.
class InputFile {
 public:
  // Opens path; throws Error naming the path and the system's reason.
  explicit InputFile(const std::string& path);
  // Takes over an open stream (for in-memory input); name stands in messages.
  InputFile(FILE* file, const std::string& name);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  FILE* get() const { return file_; }
  const std::string& path() const { return path_; }

  // Throws Error when a read has failed (for example, the path is a folder).
  void check_read() const;

 private:
  FILE* file_;
  std::string path_;
};

// Scans the next token into buf as fscanf's "%s" does. Returns false when no
// token could be scanned; buf then keeps what it held before. A token longer
// than buf can hold throws Error naming the file and "UNIT NUMBER".
bool scan_token(const InputFile& in, const char* unit, long number);

}  // namespace kgsparse
