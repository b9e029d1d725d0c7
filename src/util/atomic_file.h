// Output files that never stand truncated under their final name: each is
// written under a temporary name of its own in the same folder and renamed
// over the final name only after it was written, synced and closed without
// error.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>

class AtomicFile {
 public:
  // Creates a new temporary file beside path (path + ".tmp.PID.N", never
  // through a link); throws Error naming path on failure.
  explicit AtomicFile(const std::string& path);
  // Removes the temporary file unless it was committed.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  FILE* get() const { return file_; }
  const std::string& path() const { return path_; }

  // Throws Error when a write to the file has failed.
  void check() const;
  // Flushes and closes the temporary file; throws Error on failure.
  void close();
  // Renames the closed temporary file over the final name.
  void commit();
  // close, then commit: the file of a single-file write takes its name.
  void finish() {
    close();
    commit();
  }

 private:
  std::string path_;
  std::string temp_path_;
  FILE* file_ = nullptr;
  int slot_ = -1;
  bool committed_ = false;
};

// Writes text to path as an AtomicFile.
void write_text_file(const std::string& path, const std::string& text);

// Renames every file over its final name, in order. When one rename fails,
// removes the files this call already renamed, so that none of the set
// stands, and throws Error.
void commit_all(std::initializer_list<AtomicFile*> files);

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary files of every live
// AtomicFile before the process ends by the signal, and a file-size limit
// fail a write (EFBIG) instead of ending the process.
void remove_temporary_files_on_signal();

// The text that SIGINT, SIGTERM or SIGHUP prints on standard error before
// the process ends (where a run can be continued from); replaces the one
// before.
void set_interrupt_note(const std::string& text);
