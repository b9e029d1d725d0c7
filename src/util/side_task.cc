/*
 * Carries an exception from the background thread to the caller: the wrapped task stores it, wait
 * rethrows it and settle discards it.
 */
#include "util/side_task.h"

#include <utility>

namespace kgsparse {

void SideTask::start(std::function<void()> task) {
  wait();
  task_.start([this, task = std::move(task)] {
    try {
      task();
    } catch (...) {
      failure_ = std::current_exception();
    }
  });
  running_ = true;
}

void SideTask::wait() {
  if (!running_) return;
  task_.wait();
  running_ = false;
  // Clears the failure before throwing, so the next wait or start does not throw it again.
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void SideTask::settle() {
  if (running_) task_.wait();
  running_ = false;
  failure_ = nullptr;
}

}  // namespace kgsparse
