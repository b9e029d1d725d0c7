// Threads for the phases of a batch: a pool that runs one job on every
// worker and returns when all are done, and a single background thread
// that runs one task at a time beside them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kgsparse {

// One round of waiting for another thread: a pause for the first rounds,
// then the core given up, so that more threads than cores still make
// progress (a thread waited for that the system put aside gets its core).
inline void pause_or_yield(int round, int pauses = 256) {
  if (round < pauses)
    __builtin_ia32_pause();
  else
    std::this_thread::yield();
}

// Spins until done() or until about the given microseconds have passed;
// whether done() came true.
template <class Done>
bool spin_until(Done done, int microseconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
  for (;;) {
    for (int n = 0; n < 64; ++n) {
      if (done()) return true;
      __builtin_ia32_pause();
    }
    if (std::chrono::steady_clock::now() > until) return done();
    // A thread that waits for this core (one this spin waits for, perhaps,
    // or a worker that another process took off its core) gets it now:
    // without, it would wait for the end of this thread's time slice.
    std::this_thread::yield();
  }
}

class WorkerPool {
 public:
  // threads workers: the calling thread is worker 0, the others are started
  // here. Between jobs they look for the next one for about
  // spin_microseconds before they sleep. A helper that cannot start is an
  // Error, thrown once the ones started have ended.
  explicit WorkerPool(int threads, int spin_microseconds = 100);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int size() const { return static_cast<int>(helpers_.size()) + 1; }
  // Runs job(worker) on every worker; returns when every call has returned.
  void run(const std::function<void(int worker)>& job);

 private:
  void helper(int worker);
  void stop_helpers();

  const int spin_microseconds_;
  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  const std::function<void(int)>* job_ = nullptr;
  std::atomic<std::uint32_t> generation_{0};
  std::atomic<int> running_{0};
  bool stop_ = false;
};

// One thread that runs the task it is given while its caller goes on.
// Given microseconds to spin, the thread looks that long for its next task,
// and the caller for the task's end, before they sleep: on a core to spare,
// that saves the wake-up of a sleeping thread, which here costs more than
// the gap between two batches.
class BackgroundTask {
 public:
  explicit BackgroundTask(int spin_microseconds = 0);
  ~BackgroundTask();
  BackgroundTask(const BackgroundTask&) = delete;
  BackgroundTask& operator=(const BackgroundTask&) = delete;

  // Starts task; the one before must have been waited for.
  void start(std::function<void()> task);
  // Returns when the task started last has finished.
  void wait();

 private:
  void loop();

  const int spin_microseconds_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> task_;
  // Set under the mutex, read without it while spinning.
  std::atomic<bool> pending_{false};
  std::atomic<bool> stop_{false};
  bool thread_sleeps_ = false;  // under the mutex
  bool caller_sleeps_ = false;  // under the mutex
  std::thread thread_;
};

}  // namespace kgsparse
