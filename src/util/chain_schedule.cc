#include "util/chain_schedule.h"

#include <thread>

void ChainSchedule::size_for(int tasks, int chains, int object_count) {
  if (load_.size() < static_cast<std::size_t>(chains)) {
    load_.assign(chains, 0);
    place_.assign(chains, 0);
  }
  if (last_stamp_.size() != static_cast<std::size_t>(object_count)) {
    last_task_.assign(object_count, -1);
    last_stamp_.assign(object_count, 0);
  }
  if (waits_.size() < static_cast<std::size_t>(tasks)) waits_.resize(tasks);
  if (done_size_ < static_cast<std::size_t>(tasks)) {
    done_ = std::make_unique<std::atomic<std::uint32_t>[]>(tasks);
    for (int k = 0; k < tasks; ++k) done_[k].store(0, std::memory_order_relaxed);
    done_size_ = tasks;
    run_stamp_ = 0;
  }
  if (claimed_size_ < static_cast<std::size_t>(chains)) {
    claimed_ = std::make_unique<std::atomic<int>[]>(chains);
    position_.assign(chains, 0);
    claimed_size_ = chains;
  }
}

void ChainSchedule::run(WorkerPool& pool, const std::function<void(int worker, int task)>& work) {
  if (++run_stamp_ == 0) {
    for (std::size_t k = 0; k < done_size_; ++k) done_[k].store(0, std::memory_order_relaxed);
    run_stamp_ = 1;
  }
  const std::uint32_t stamp = run_stamp_;
  const int chains = static_cast<int>(chain_ids_.size());
  for (int c = 0; c < chains; ++c) {
    claimed_[c].store(0, std::memory_order_relaxed);
    position_[c] = chain_start_[c];
  }
  chains_left_.store(chains, std::memory_order_relaxed);
  auto ready = [&](int k) {
    for (int before : waits_[k])
      if (before >= 0 && done_[before].load(std::memory_order_acquire) != stamp) return false;
    return true;
  };
  pool.run([&](int worker) {
    int idle = 0;
    while (chains_left_.load(std::memory_order_acquire) > 0) {
      bool progressed = false;
      for (int c = 0; c < chains; ++c) {
        // A chain at a time per worker: the claim orders its tasks.
        if (claimed_[c].load(std::memory_order_relaxed) != 0 || claimed_[c].exchange(1, std::memory_order_acquire) != 0)
          continue;
        int& at = position_[c];
        const int end = chain_start_[c + 1];
        while (at < end && ready(chain_tasks_[at])) {
          const int k = chain_tasks_[at];
          work(worker, k);
          done_[k].store(stamp, std::memory_order_release);
          ++at;
          progressed = true;
        }
        // A finished chain stays claimed, so that no worker looks at it again.
        if (at == end)
          chains_left_.fetch_sub(1, std::memory_order_release);
        else
          claimed_[c].store(0, std::memory_order_release);
      }
      if (progressed) {
        idle = 0;
      } else if (++idle < 64) {
        __builtin_ia32_pause();
      } else {
        std::this_thread::yield();
      }
    }
  });
}
