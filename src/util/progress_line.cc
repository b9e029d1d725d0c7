#include "util/progress_line.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

#include "util/error.h"

namespace kgsparse {

namespace {

// The descriptor the progress lines go to, written without ever waiting:
// a line that does not fit is dropped, and a channel whose reader has gone
// is given up; each is said once on standard error.
struct Channel {
  int fd = -1;
  bool nonblocking = false;  // else each write first asks whether it would wait
  bool full_said = false;
  bool closed = false;
};

void say_full(Channel& c) {
  if (c.full_said) return;
  c.full_said = true;
  warn("the progress channel is full: progress lines are dropped while it is");
}

void say_closed(Channel& c) {
  if (c.closed) return;
  c.closed = true;
  warn("the progress channel was closed: no more progress lines");
}

// One write with SIGPIPE held back on this thread, and taken back if this
// write raised it, so that a reader that has gone ends the lines, not the
// program; errno as the write left it.
ssize_t write_without_sigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipe_signal, before, pending;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  ssize_t n;
  do n = write(fd, data, size);
  while (n < 0 && errno == EINTR);
  const int error = errno;
  if (n < 0 && error == EPIPE && !was_pending) {
    const timespec now{};
    sigtimedwait(&pipe_signal, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = error;
  return n;
}

ssize_t write_progress(void* cookie, const char* data, std::size_t size) {
  Channel& c = *static_cast<Channel*>(cookie);
  if (c.closed) return static_cast<ssize_t>(size);
  if (!c.nonblocking) {
    pollfd ready{c.fd, POLLOUT, 0};
    if (poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) {
      if ((ready.revents & (POLLERR | POLLHUP)) != 0)
        say_closed(c);
      else
        say_full(c);
      return static_cast<ssize_t>(size);
    }
  }
  if (write_without_sigpipe(c.fd, data, size) < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK)
      say_full(c);
    else
      say_closed(c);
  }
  return static_cast<ssize_t>(size);  // the stream never sees a failure: a dropped line is no error
}

// The descriptor named by the variable when it is a terminal or a pipe
// above standard error, else -1.
int named_descriptor() {
  const char* named = std::getenv(kProgressFdVariable);
  if (named == nullptr) return -1;
  const std::string text = named;
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() >= 6) return -1;
  const int fd = std::atoi(text.c_str());
  struct stat st {};
  if (fd > STDERR_FILENO && (isatty(fd) == 1 || (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)))) return fd;
  return -1;
}

// A stream over fd that never waits. The descriptor is opened anew, without
// waiting, where the system allows (the terminal or pipe others share keeps
// its own flags); else writes go only when they would not wait.
FILE* open_channel(int fd) {
  static Channel channel;
  const std::string again = "/proc/self/fd/" + std::to_string(fd);
  const int own = open(again.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (own >= 0) {
    channel.fd = own;
    channel.nonblocking = true;
  } else if (errno == ENXIO) {
    channel.fd = fd;  // a pipe whose reader has gone already
    say_closed(channel);
  } else {
    channel.fd = fd;
  }
  cookie_io_functions_t io{};
  io.write = write_progress;
  return fopencookie(&channel, "w", io);
}

FILE* open_progress_stream() {
  const int named = named_descriptor();
  if (named >= 0) return open_channel(named);
  return isatty(STDERR_FILENO) == 1 ? open_channel(STDERR_FILENO) : nullptr;
}

}  // namespace

FILE* progress_stream() {
  static FILE* const stream = open_progress_stream();
  return stream;
}

}  // namespace kgsparse
