// Output files that never stand truncated under their final name: each is
// written under a temporary name of its own in the same folder and renamed
// over the final name only after it was written, synced and closed without
// error.
#pragma once

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>

namespace kgsparse {

class AtomicFile {
 public:
  // Creates a new temporary file beside path (path + ".tmp.PID.N", never
  // through a link); throws Error naming path on failure.
  explicit AtomicFile(const std::string& path);
  // The same for a working file that need not outlast a stop of the
  // machine: close does not wait for it to reach the disk (a stopped
  // process loses nothing of it; a stopped machine may).
  enum class Sync { to_disk, left_to_system };
  AtomicFile(const std::string& path, Sync sync);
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
  Sync sync_ = Sync::to_disk;
};

// Opens path for a file written as it goes (a step's console log, read
// while it grows), under its final name: whatever stood there (a file of
// an earlier try, or a link) goes first, and the file is then created
// exclusively, never through a link. Returns the descriptor; throws Error
// naming path on failure.
int create_streamed_file(const std::string& path);

// Writes text to path as an AtomicFile.
void write_text_file(const std::string& path, const std::string& text);

// Renames every closed file over its final name, in order, so that the
// set stands whole or not at all: anything but a file in the way of a name
// is refused before the first rename, and the old files stay under a
// second name until the last rename is done. When one rename fails, the
// files this call already renamed give way to the old ones again (or go,
// where there was none), and Error is thrown.
void commit_all(std::span<AtomicFile* const> files);
inline void commit_all(std::initializer_list<AtomicFile*> files) {
  commit_all(std::span<AtomicFile* const>(files.begin(), files.size()));
}

// Removes a file that an earlier save wrote, as one step of a commit.
void remove_committed_file(const std::string& path);

// Removes the temporary files (NAME.tmp.PID.N) that processes which no
// longer run left in folder, when they were killed before they could;
// with ours, only those whose NAME it accepts.
void remove_stale_temporary_files(const std::string& folder,
                                  const std::function<bool(const std::string&)>& ours = nullptr);

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary files of every live
// AtomicFile before the process ends by the signal, and a file-size limit
// fail a write (EFBIG) instead of ending the process.
void remove_temporary_files_on_signal();

// The text that SIGINT, SIGTERM or SIGHUP prints on standard error before
// the process ends (where a run can be continued from); replaces the one
// before.
void set_interrupt_note(const std::string& text);

}  // namespace kgsparse
