// The trainer of a judged run, kept running between its stretches: started
// with -pause-fd on one end of a socket pair, it pauses after each
// stretch's last epoch and hands that epoch's model over, and goes on when
// told to. Its files and console are those of a trainer that ends at each
// stretch and is continued with -resume (the console's epoch lines
// following on).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kgsparse {

class Model;

class PausedTrainer {
 public:
  // Starts program with args and -pause-fd, standard output to out_path and
  // standard error to err_path, as the pipeline's steps; throws Error when
  // it cannot start.
  PausedTrainer(const std::string& program, std::vector<std::string> args, const std::string& out_path,
                const std::string& err_path);
  // Stops a trainer still running, as finish does.
  ~PausedTrainer();
  PausedTrainer(const PausedTrainer&) = delete;
  PausedTrainer& operator=(const PausedTrainer&) = delete;

  // Waits for the pause after epoch and reads the model sent into model
  // (sized for it); false when the trainer ended or failed instead, or
  // sent less than a whole model, whose status finish then gives.
  bool wait_paused(int epoch, Model& model);
  // Lets the paused trainer go on to epochs epochs; false when it has
  // ended (finish tells how).
  bool go_on(int epochs);
  // Tells the trainer to stop (a paused one ends as its last stretch), and
  // waits for its end: its exit status, 128 + the signal that ended it.
  int finish();

 private:
  std::string program_;
  pid_t pid_ = -1;
  int socket_ = -1;  // our end of the pair; -1 once closed
  int status_ = -1;  // once ended
};

}  // namespace kgsparse
