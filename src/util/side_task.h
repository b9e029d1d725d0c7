// One task at a time on a thread of its own, beside the caller's work,
// whose failure the caller takes when it waits for it: the partitioned
// trainer reads the next bucket and writes the last one so while a bucket
// trains.
#pragma once

#include <exception>
#include <functional>

#include "util/worker_pool.h"

namespace kgsparse {

class SideTask {
 public:
  // Starts task once the one before has ended; throws that one's failure
  // (and then starts nothing).
  void start(std::function<void()> task);
  // Waits for the task started last, if any, and throws its failure.
  void wait();
  // Waits for it and drops its failure: on the way out of another error.
  void settle();

 private:
  BackgroundTask task_;
  bool running_ = false;
  std::exception_ptr failure_;  // written by the task's thread, read after the wait
};

}  // namespace kgsparse
