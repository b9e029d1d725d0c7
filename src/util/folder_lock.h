// One writer per folder: a run that writes into a folder holds an
// exclusive lock on it for its whole life, and a second one is refused at
// once instead of tearing the first one's files.
#pragma once

#include <string>

namespace kgsparse {

class FolderLock {
 public:
  // Locks folder (made by the caller); throws Error naming the folder and,
  // where it can be told, the process that holds it.
  explicit FolderLock(const std::string& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

// "process 1234 (kgsparse-run --input raw ...)": the process and, where
// it can be told, its command line; "a process" for 0.
std::string process_named(long pid);

// Waits up to seconds for the lock on folder to be free, when a process
// holds it; returns that process (0 when it cannot be told) if it still
// does, -1 once it is free. A folder that does not exist is free.
long wait_for_folder(const std::string& folder, double seconds);

// Locks folder for the rest of the process (the locks are kept in a list
// that lives as long as it does) and, with clear_stale, removes the
// temporary files that killed processes left there; a folder locked
// already is left as it is.
void lock_folder_for_life(const std::string& folder, bool clear_stale = true);

// Frees every lock of lock_folder_for_life: for a process that runs one
// writer after another (kgsparse-mpi serving kgsparse-run's stretches, with
// the evaluation's steps between them).
void release_folder_locks();

}  // namespace kgsparse
