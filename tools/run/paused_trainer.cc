/*
 * Runs the trainer as a child process and talks with it over a socket pair. A text line announces
 * each pause, the binary model follows on the same socket, and a line sent back lets the trainer
 * go on or stop. When the trainer has ended, waiting for a pause gives false, and finish collects
 * the exit status.
 */
#include "run/paused_trainer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include "model/model.h"
#include "model/model_binary.h"
#include "run/step_process.h"
#include "util/error.h"
#include "util/pause_channel.h"

namespace kgsparse {

PausedTrainer::PausedTrainer(const std::string& program, std::vector<std::string> args, const std::string& out_path,
                             const std::string& err_path)
    : program_(program) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    throw Error(ErrorKind::resources, program + ": cannot make the trainer's socket: " + system_reason());
  args.insert(args.end(), {"-pause-fd", std::to_string(pair[1])});
  try {
    pid_ = start_step(program, args, out_path, err_path, pair[1]);
  } catch (...) {
    close(pair[0]);
    close(pair[1]);
    throw;
  }
  // With this copy of the trainer's end closed, the trainer's exit reads as the end of the stream;
  // left open, it would keep wait_paused blocked.
  close(pair[1]);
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
  // A model cut short is a trainer that ended while it sent it.
  bool whole = true;
  try {
    read_model_binary_stream(in, "the trainer's model of epoch " + std::to_string(epoch), epoch, model);
  } catch (const Error&) {
    whole = false;
  }
  // Closes the duplicate descriptor only; socket_ stays open for the answer.
  std::fclose(in);
  return whole;
}

bool PausedTrainer::go_on(int epochs) {
  return socket_ >= 0 && send_text(socket_, std::string(pause_word::kContinue) + " " + std::to_string(epochs) + "\n");
}

int PausedTrainer::finish() {
  if (pid_ < 0) return status_;
  if (socket_ >= 0) {
    send_text(socket_, std::string(pause_word::kStop) + "\n");
    close(socket_);
    socket_ = -1;
  }
  // pid_ is cleared before the wait, so a later call, the destructor's included, returns status_
  // instead of waiting for the same process twice.
  const pid_t pid = std::exchange(pid_, -1);
  status_ = wait_step(pid, program_);
  return status_;
}

}  // namespace kgsparse
