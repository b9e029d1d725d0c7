#include "run/paused_trainer.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "model/model.h"
#include "model/model_binary.h"
#include "util/atomic_file.h"
#include "util/error.h"
#include "util/pause_channel.h"
#include "util/progress_line.h"

namespace kgsparse {

PausedTrainer::PausedTrainer(const std::string& program, std::vector<std::string> args, const std::string& out_path,
                             const std::string& err_path) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    throw Error(ErrorKind::resources, program + ": cannot make the trainer's socket: " + system_reason());
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.insert(argv.end(), {"-pause-fd", std::to_string(pair[1])});
  const int out = create_streamed_file(out_path);
  const int err = err_path == out_path ? out : create_streamed_file(err_path);
  const pid_t parent = getpid();
  const bool terminal = isatty(STDERR_FILENO) == 1;
  pid_ = fork();
  if (pid_ < 0) throw Error(ErrorKind::resources, program + ": cannot start: " + system_reason());
  if (pid_ == 0) {
    // As every step: it never outlives the run that started it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(125);
    if (terminal) {
      const int tty = dup(STDERR_FILENO);
      if (tty >= 0) setenv(kProgressFdVariable, std::to_string(tty).c_str(), 1);
    }
    // The trainer's end of the pair stays open across exec, ours does not.
    const int flags = fcntl(pair[1], F_GETFD);
    fcntl(pair[1], F_SETFD, flags & ~FD_CLOEXEC);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    execv(raw[0], raw.data());
    _exit(127);
  }
  close(pair[1]);
  close(out);
  if (err != out) close(err);
  socket_ = pair[0];
}

PausedTrainer::~PausedTrainer() {
  try {
    finish();
  } catch (...) {
  }
}

bool PausedTrainer::wait_paused(int epoch, Model& model) {
  if (socket_ < 0) return false;
  const std::optional<std::string> said = receive_line(socket_);
  if (!said) return false;  // ended: finish tells how
  const std::string expected = std::string(pause_word::kPaused) + " " + std::to_string(epoch);
  if (*said != expected)
    throw Error("the trainer said '" + *said + "' where it should pause after epoch " + std::to_string(epoch));
  // Nothing follows the model until the trainer is answered: a buffered
  // stream reads no further.
  FILE* in = fdopen(dup(socket_), "rb");
  if (in == nullptr) throw Error(ErrorKind::resources, "cannot read the trainer's model: " + system_reason());
  try {
    read_model_binary_stream(in, "the trainer's model of epoch " + std::to_string(epoch), epoch, model);
  } catch (...) {
    std::fclose(in);
    throw;
  }
  std::fclose(in);
  return true;
}

void PausedTrainer::go_on(int epochs) {
  if (socket_ < 0 || !send_text(socket_, std::string(pause_word::kContinue) + " " + std::to_string(epochs) + "\n"))
    throw Error("the trainer ended while it was told to go on to " + std::to_string(epochs) + " epochs");
}

int PausedTrainer::finish() {
  if (pid_ < 0) return status_;
  if (socket_ >= 0) {
    send_text(socket_, std::string(pause_word::kStop) + "\n");
    close(socket_);
    socket_ = -1;
  }
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0)
    if (errno != EINTR) throw Error("the trainer was lost: " + system_reason());
  pid_ = -1;
  status_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  return status_;
}

}  // namespace kgsparse
