/*
 * Locks folders with flock on a descriptor of the folder itself, so a lock lasts as long as that
 * descriptor stays open and leaves no lock file behind. When a lock is refused, the folder's
 * device and inode are looked up in /proc/locks to name the holder. Locks meant to outlast a scope
 * are kept in a list for the whole process.
 */
#include "util/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <list>
#include <memory>
#include <set>
#include <sstream>
#include <utility>

#include "util/atomic_file.h"
#include "util/error.h"

namespace kgsparse {

namespace {

// The process that holds a lock on the file of this device and inode, from
// /proc/locks ("1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"); 0 when
// it cannot be told.
long holder_of(dev_t device, ino_t inode) {
  std::ifstream locks("/proc/locks");
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(device), minor(device),
                static_cast<unsigned long long>(inode));
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, where;
    long pid = 0;
    // A process still waiting for a lock has "->" before the kind, so its line fails the test on
    // kind and only a holder matches.
    if (fields >> number >> kind >> mode >> access >> pid >> where && kind == "FLOCK" && where == wanted) return pid;
  }
  return 0;
}

}  // namespace

std::string process_named(long pid) {
  if (pid <= 0) return "a process";
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string command;
  // The kernel separates the arguments with NUL bytes.
  for (char c; in.get(c);) command += c == '\0' ? ' ' : c;
  while (!command.empty() && command.back() == ' ') command.pop_back();
  if (command.size() > 200) command = command.substr(0, 200) + " ...";
  return "process " + std::to_string(pid) + (command.empty() ? "" : " (" + command + ")");
}

FolderLock::FolderLock(const std::string& folder) {
  fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) throw file_error(folder, "cannot open the folder to lock it");
  if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
  // Saved at once, since the calls that look up the holder may change errno.
  const int error = errno;
  struct stat st {};
  const long pid = fstat(fd_, &st) == 0 ? holder_of(st.st_dev, st.st_ino) : 0;
  ::close(fd_);
  // The destructor does not run for a constructor that throws, so the descriptor is closed here by
  // hand.
  fd_ = -1;
  if (error != EWOULDBLOCK) throw Error(ErrorKind::file, folder + ": cannot lock the folder: " + std::strerror(error));
  throw Error(ErrorKind::state, folder + ": another run is writing into this folder" +
              (pid > 0 ? " (" + process_named(pid) + ")" : std::string()) +
              "; wait for it to end or choose another folder");
}

// A lock obtained here is dropped again by the close, so -1 reserves nothing: another process may
// lock the folder before the caller does.
long wait_for_folder(const std::string& folder, double seconds) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  long holder = -1;
  for (int waited = 0;; ++waited) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      holder = -1;
      break;
    }
    struct stat st {};
    holder = fstat(fd, &st) == 0 ? holder_of(st.st_dev, st.st_ino) : 0;
    // Checked after the attempt, so 0 seconds still tries once; 0.05 seconds makes four tries with
    // three sleeps between them.
    if (waited * 0.02 >= seconds) break;
    usleep(20000);
  }
  ::close(fd);
  return holder;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// The locks of the process's life, and their folders.
std::list<std::unique_ptr<FolderLock>> held;
// flock refuses a second descriptor even within one process. Device and inode recognise a folder
// already locked here, also when it is reached by another path.
std::set<std::pair<dev_t, ino_t>> locked;

}  // namespace

void lock_folder_for_life(const std::string& folder, bool clear_stale) {
  struct stat st {};
  if (stat(folder.c_str(), &st) == 0 && locked.count({st.st_dev, st.st_ino}) != 0) return;
  // Throws when the folder is taken, before it is recorded as locked or any temporary file is
  // removed.
  held.push_back(std::make_unique<FolderLock>(folder));
  locked.insert({st.st_dev, st.st_ino});
  // The one who writes here now clears what killed writers left.
  if (clear_stale) remove_stale_temporary_files(folder);
}

void release_folder_locks() {
  // Destroying the FolderLock objects closes their descriptors; the set must be emptied too, or a
  // later call would skip locking.
  held.clear();
  locked.clear();
}

}  // namespace kgsparse
