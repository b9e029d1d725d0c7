/*
 * Hands work to threads started ahead of time, with atomics that a spinning thread reads without
 * the lock and a condition variable for one that sleeps. The pool publishes a job by raising a
 * generation counter, runs a share as worker 0 and waits until the helpers have counted down to
 * zero. The background task passes one function at a time through a pending flag, which its thread
 * clears at the end. One caller must issue the jobs one after another.
 */
#include "util/worker_pool.h"

#include "util/thread_start.h"

namespace kgsparse {

WorkerPool::WorkerPool(int threads, int spin_microseconds) : spin_microseconds_(spin_microseconds) {
  helpers_.reserve(threads > 1 ? threads - 1 : 0);
  try {
    for (int w = 1; w < threads; ++w) helpers_.push_back(start_thread(w + 1, threads, [this, w] { helper(w); }));
  } catch (...) {
    stop_helpers();  // the helpers started wait for a job that never comes
    throw;
  }
}

WorkerPool::~WorkerPool() { stop_helpers(); }

void WorkerPool::stop_helpers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    // A helper waiting for a new generation wakes on this change and tests stop_ before it touches
    // job_, so the old job is not run again.
    generation_.fetch_add(1, std::memory_order_release);
  }
  wake_.notify_all();
  for (std::thread& t : helpers_) t.join();
}

void WorkerPool::run(const std::function<void(int)>& job) {
  // Set before the generation is raised, as a fast helper may count down at once. With 4 threads
  // it starts at 3.
  running_.store(static_cast<int>(helpers_.size()), std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = &job;
    generation_.fetch_add(1, std::memory_order_release);
  }
  wake_.notify_all();
  job(0);
  // The acquire load pairs with the helpers' release decrements, so what they wrote is visible
  // when run returns; job must live until then.
  for (int spins = 0; running_.load(std::memory_order_acquire) != 0; ++spins) pause_or_yield(spins, 1024);
}

void WorkerPool::helper(int worker) {
  std::uint32_t seen = 0;
  for (;;) {
    // A new job usually follows soon: look for it a while before sleeping.
    spin_until([&] { return generation_.load(std::memory_order_acquire) != seen; }, spin_microseconds_);
    const std::function<void(int)>* job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return generation_.load(std::memory_order_relaxed) != seen || stop_; });
      if (stop_) return;
      seen = generation_.load(std::memory_order_relaxed);
      job = job_;
    }
    (*job)(worker);
    running_.fetch_sub(1, std::memory_order_release);
  }
}

BackgroundTask::BackgroundTask(int spin_microseconds) : spin_microseconds_(spin_microseconds) {
  thread_ = start_thread(1, 1, [this] { loop(); });
}

BackgroundTask::~BackgroundTask() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_.store(true, std::memory_order_release);
    if (thread_sleeps_) changed_.notify_all();
  }
  thread_.join();
}

void BackgroundTask::start(std::function<void()> task) {
  task_ = std::move(task);  // the thread takes it once it sees the task pending
  std::lock_guard<std::mutex> lock(mutex_);
  pending_.store(true, std::memory_order_release);
  if (thread_sleeps_) changed_.notify_all();
}

void BackgroundTask::wait() {
  auto done = [&] { return !pending_.load(std::memory_order_acquire); };
  if (spin_microseconds_ > 0 && spin_until(done, spin_microseconds_)) return;
  std::unique_lock<std::mutex> lock(mutex_);
  // Set under the mutex, so the thread either sees it and notifies, or has already cleared
  // pending_.
  caller_sleeps_ = true;
  changed_.wait(lock, done);
  caller_sleeps_ = false;
}

void BackgroundTask::loop() {
  auto woken = [&] { return pending_.load(std::memory_order_acquire) || stop_.load(std::memory_order_acquire); };
  for (;;) {
    if (spin_microseconds_ == 0 || !spin_until(woken, spin_microseconds_)) {
      std::unique_lock<std::mutex> lock(mutex_);
      thread_sleeps_ = true;
      changed_.wait(lock, woken);
      thread_sleeps_ = false;
    }
    if (stop_.load(std::memory_order_acquire)) return;
    std::function<void()> task = std::move(task_);
    task();
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.store(false, std::memory_order_release);
    if (caller_sleeps_) changed_.notify_all();
  }
}

}  // namespace kgsparse
