#include "util/atomic_file.h"

#include <unistd.h>

#include <csignal>
#include <cstring>

#include "util/error.h"

namespace {

// Temporary paths of the live files, for the signal handler: fixed storage,
// since a handler may neither allocate nor take locks.
constexpr int kSlots = 8;
constexpr std::size_t kPathMax = 4096;
char temp_paths[kSlots][kPathMax];
volatile std::sig_atomic_t slot_used[kSlots];

int take_slot(const std::string& temp_path) {
  if (temp_path.size() >= kPathMax) return -1;
  for (int s = 0; s < kSlots; ++s)
    if (!slot_used[s]) {
      std::memcpy(temp_paths[s], temp_path.c_str(), temp_path.size() + 1);
      slot_used[s] = 1;
      return s;
    }
  return -1;
}

void release_slot(int slot) {
  if (slot >= 0) slot_used[slot] = 0;
}

extern "C" void remove_and_reraise(int sig) {
  for (int s = 0; s < kSlots; ++s)
    if (slot_used[s]) unlink(temp_paths[s]);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

AtomicFile::AtomicFile(const std::string& path) : path_(path), temp_path_(path + ".tmp") {
  slot_ = take_slot(temp_path_);
  file_ = std::fopen(temp_path_.c_str(), "w");
  if (file_ == nullptr) {
    std::string reason = system_reason();
    release_slot(slot_);
    throw Error(path_ + ": cannot create: " + reason);
  }
}

AtomicFile::~AtomicFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (!committed_) std::remove(temp_path_.c_str());
  release_slot(slot_);
}

void AtomicFile::check() const {
  if (std::ferror(file_)) throw Error(path_ + ": cannot write: " + system_reason());
}

void AtomicFile::close() {
  check();
  if (std::fflush(file_) != 0) throw Error(path_ + ": cannot write: " + system_reason());
  FILE* file = file_;
  file_ = nullptr;
  if (std::fclose(file) != 0) throw Error(path_ + ": cannot close: " + system_reason());
}

void AtomicFile::commit() {
  if (std::rename(temp_path_.c_str(), path_.c_str()) != 0)
    throw Error(path_ + ": cannot replace with the new file: " + system_reason());
  committed_ = true;
  release_slot(slot_);
  slot_ = -1;
}

void commit_all(std::initializer_list<AtomicFile*> files) {
  AtomicFile* const* done = files.begin();
  try {
    for (; done != files.end(); ++done) (*done)->commit();
  } catch (const Error&) {
    for (AtomicFile* const* f = files.begin(); f != done; ++f) std::remove((*f)->path().c_str());
    throw;
  }
}

void remove_temporary_files_on_signal() {
  std::signal(SIGINT, remove_and_reraise);
  std::signal(SIGTERM, remove_and_reraise);
}
