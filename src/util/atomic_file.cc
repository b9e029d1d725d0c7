#include "util/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "util/error.h"
#include "util/stop_point.h"

namespace kgsparse {

namespace {

// Temporary paths of the live files, for the signal handler: fixed storage,
// since a handler may neither allocate nor take locks. A slot is free, being
// filled by the thread that took it, or names a live file.
constexpr int kSlots = 32;
constexpr std::size_t kPathMax = 4096;
enum SlotState : int { kFree, kFilling, kLive };
char temp_paths[kSlots][kPathMax];
std::atomic<int> slot_states[kSlots];

// The handler runs on one thread while the others go on. It first marks the
// process as ending; a thread that is about to create a file counts itself
// in, and then looks at the mark: either the handler sees the count and
// waits for the file to stand in its slot, or the thread sees the mark and
// creates nothing more.
std::atomic<int> ending{0};
std::atomic<int> creating{0};
static_assert(std::atomic<int>::is_always_lock_free);

int take_slot(const std::string& temp_path) {
  if (temp_path.size() >= kPathMax) return -1;
  for (int s = 0; s < kSlots; ++s) {
    int unclaimed = kFree;
    if (slot_states[s].compare_exchange_strong(unclaimed, kFilling)) {
      std::memcpy(temp_paths[s], temp_path.c_str(), temp_path.size() + 1);
      slot_states[s].store(kLive);
      return s;
    }
  }
  return -1;
}

void release_slot(int slot) {
  if (slot >= 0) slot_states[slot].store(kFree);
}

// Counts the calling thread in among those creating a file; when the
// process is ending by a signal, waits for its end instead.
void enter_creating() {
  creating.fetch_add(1);
  if (ending.load() == 0) return;
  creating.fetch_sub(1);
  for (;;) pause();
}

void leave_creating() { creating.fetch_sub(1); }

// A thread whose file the signal's handler removed while it wrote or
// renamed it waits for the process to end, which is moments away, instead
// of reporting the missing file as an error of its own.
void wait_if_ending() {
  if (ending.load() == 0) return;
  for (;;) pause();
}

// What an interrupted run says on its way out: fixed storage, written whole
// before it is switched on.
char interrupt_notes[2][kPathMax];
volatile std::sig_atomic_t interrupt_note = -1;

extern "C" void remove_and_reraise(int sig) {
  ending.store(1);
  // A thread creating a file when the signal came has it in its slot
  // within moments, or within half a second on a loaded machine; the
  // handler's own thread may be one of them, so the wait has that bound.
  for (int waits = 0; creating.load() != 0 && waits < 2000; ++waits) {
    const timespec pause_time{0, 250000};
    nanosleep(&pause_time, nullptr);
  }
  for (int s = 0; s < kSlots; ++s)
    if (slot_states[s].load() == kLive) unlink(temp_paths[s]);
  const int note = interrupt_note;
  if (note >= 0 && (sig == SIGINT || sig == SIGTERM || sig == SIGHUP)) {
    ssize_t ignored = write(STDERR_FILENO, interrupt_notes[note], std::strlen(interrupt_notes[note]));
    (void)ignored;
  }
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

std::atomic<unsigned> temp_serial{0};

// A temporary name of this process beside path: path.tmp.PID.N, which
// remove_stale_temporary_files tells by its pid.
std::string temporary_name(const std::string& path) {
  return path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(temp_serial++);
}

}  // namespace

AtomicFile::AtomicFile(const std::string& path, Sync sync) : AtomicFile(path) { sync_ = sync; }

AtomicFile::AtomicFile(const std::string& path) : path_(path) {
  // A new file of a name no one else uses, never opened through a link
  // that may stand at it.
  for (int attempt = 0;; ++attempt) {
    temp_path_ = temporary_name(path);
    enter_creating();
    slot_ = take_slot(temp_path_);
    const int fd = open(temp_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    const int error = errno;
    leave_creating();
    if (fd >= 0) {
      file_ = fdopen(fd, "w");
      if (file_ != nullptr) return;
      std::string reason = system_reason();
      ::close(fd);
      unlink(temp_path_.c_str());
      release_slot(slot_);
      throw Error(ErrorKind::file, path_ + ": cannot create " + temp_path_ + ": " + reason);
    }
    release_slot(slot_);
    slot_ = -1;
    if (error != EEXIST || attempt >= 100)
      throw Error(ErrorKind::file, path_ + ": cannot create " + temp_path_ + ": " + std::strerror(error));
  }
}

AtomicFile::~AtomicFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (!committed_) std::remove(temp_path_.c_str());
  release_slot(slot_);
}

void AtomicFile::check() const {
  if (std::ferror(file_)) throw file_error(path_, "cannot write");
}

void AtomicFile::close() {
  check();
  if (std::fflush(file_) != 0) throw file_error(path_, "cannot write");
  // On the disk before the rename, so that a crash leaves the old file or the new one.
  if (sync_ == Sync::to_disk && fdatasync(fileno(file_)) != 0 && errno != EINVAL && errno != EROFS)
    throw file_error(path_, "cannot write");
  FILE* file = file_;
  file_ = nullptr;
  if (std::fclose(file) != 0) throw file_error(path_, "cannot close");
}

void AtomicFile::commit() {
  stop_point();
  if (std::rename(temp_path_.c_str(), path_.c_str()) != 0) {
    wait_if_ending();
    throw file_error(path_, "cannot replace with the new file");
  }
  committed_ = true;
  release_slot(slot_);
  slot_ = -1;
}

namespace {

// The old file at a name, under a second name of this process's temporary
// names while the new one takes the name (a signal removes it like any
// temporary file); nothing when no file stood at the name.
class KeptFile {
 public:
  explicit KeptFile(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return;
      throw file_error(path, "cannot replace with the new file");
    }
    for (int attempt = 0;; ++attempt) {
      const std::string kept = temporary_name(path);
      enter_creating();
      slot_ = take_slot(kept);
      const bool linked = link(path.c_str(), kept.c_str()) == 0;
      const int error = errno;
      leave_creating();
      if (linked) {
        kept_ = kept;
        return;
      }
      release_slot(slot_);
      slot_ = -1;
      if (error != EEXIST || attempt >= 100)
        throw Error(ErrorKind::file,
                    path + ": cannot keep the old file while the new ones take their names: " + std::strerror(error));
    }
  }
  ~KeptFile() {
    if (!kept_.empty()) unlink(kept_.c_str());
    release_slot(slot_);
  }
  KeptFile(const KeptFile&) = delete;
  KeptFile& operator=(const KeptFile&) = delete;

  // Puts the old file back at path, or removes the new one there when
  // there was none.
  void restore(const std::string& path) {
    if (kept_.empty()) {
      std::remove(path.c_str());
      return;
    }
    if (std::rename(kept_.c_str(), path.c_str()) == 0) kept_.clear();
  }

 private:
  std::string kept_;
  int slot_ = -1;
};

}  // namespace

void commit_all(std::span<AtomicFile* const> files) {
  // What would stop a rename is found before anything is replaced.
  for (AtomicFile* f : files) {
    struct stat st {};
    if (lstat(f->path().c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      throw Error(ErrorKind::file, f->path() + ": cannot replace with the new file: a folder stands at its name");
  }
  std::vector<std::unique_ptr<KeptFile>> kept;
  for (AtomicFile* f : files) kept.push_back(std::make_unique<KeptFile>(f->path()));
  std::size_t done = 0;
  try {
    for (; done < files.size(); ++done) files[done]->commit();
  } catch (const Error&) {
    for (std::size_t f = 0; f < done; ++f) kept[f]->restore(files[f]->path());
    throw;
  }
}

void remove_committed_file(const std::string& path) {
  stop_point();
  std::remove(path.c_str());
}

namespace {

// The pid of a temporary name of ours ("NAME.tmp.PID.N"), or 0.
long temporary_owner(const std::string& name) {
  const std::size_t at = name.rfind(".tmp.");
  if (at == std::string::npos) return 0;
  const std::string rest = name.substr(at + 5);
  const std::size_t dot = rest.find('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == rest.size()) return 0;
  for (std::size_t i = 0; i < rest.size(); ++i)
    if (i != dot && (rest[i] < '0' || rest[i] > '9')) return 0;
  return std::atol(rest.substr(0, dot).c_str());
}

}  // namespace

void remove_stale_temporary_files(const std::string& folder, const std::function<bool(const std::string&)>& ours) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    const long pid = temporary_owner(name);
    if (pid <= 0 || pid == getpid()) continue;
    if (ours && !ours(name.substr(0, name.rfind(".tmp.")))) continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    stale.push_back(folder + "/" + name);
  }
  closedir(dir);
  for (const std::string& path : stale) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(path.c_str());
  }
}

void remove_temporary_files_on_signal() {
  std::signal(SIGINT, remove_and_reraise);
  std::signal(SIGTERM, remove_and_reraise);
  std::signal(SIGHUP, remove_and_reraise);
  // Past a file-size limit a write fails with EFBIG, and is reported.
  std::signal(SIGXFSZ, SIG_IGN);
}

void set_interrupt_note(const std::string& text) {
  const int next = interrupt_note == 0 ? 1 : 0;
  const std::size_t n = std::min(text.size(), kPathMax - 1);
  std::memcpy(interrupt_notes[next], text.data(), n);
  interrupt_notes[next][n] = '\0';
  interrupt_note = next;
}

int create_streamed_file(const std::string& path) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT) throw file_error(path, "cannot replace");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) throw file_error(path, "cannot create");
  return fd;
}

void write_text_file(const std::string& path, const std::string& text) {
  AtomicFile out(path);
  std::fputs(text.c_str(), out.get());
  out.finish();
}

}  // namespace kgsparse
