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
    prepared_ = std::make_unique<std::atomic<std::uint32_t>[]>(tasks);
    for (int k = 0; k < tasks; ++k) {
      done_[k].store(0, std::memory_order_relaxed);
      prepared_[k].store(0, std::memory_order_relaxed);
    }
    done_size_ = tasks;
    run_stamp_ = 0;
  }
  if (chain_state_size_ < static_cast<std::size_t>(chains)) {
    chain_state_ = std::make_unique<ChainState[]>(chains);
    chain_state_size_ = chains;
  }
}

void ChainSchedule::run(WorkerPool& pool, const std::function<void(int worker, int task)>& work,
                        const std::function<void(int worker, int task)>& prepare) {
  if (++run_stamp_ == 0) {
    for (std::size_t k = 0; k < done_size_; ++k) {
      done_[k].store(0, std::memory_order_relaxed);
      prepared_[k].store(0, std::memory_order_relaxed);
    }
    run_stamp_ = 1;
  }
  const std::uint32_t stamp = run_stamp_;
  const int chains = static_cast<int>(chain_ids_.size());
  const int tasks = chain_start_.back();
  for (int c = 0; c < chains; ++c) {
    chain_state_[c].claimed.store(0, std::memory_order_relaxed);
    chain_state_[c].position.store(chain_start_[c], std::memory_order_relaxed);
  }
  if (!prepare)
    for (int k = 0; k < tasks; ++k) prepared_[k].store(stamp, std::memory_order_relaxed);
  next_to_prepare_.store(prepare ? 0 : tasks, std::memory_order_relaxed);
  chains_left_.store(chains, std::memory_order_relaxed);

  auto is_prepared = [&](int k) { return prepared_[k].load(std::memory_order_acquire) == stamp; };
  // The first task that k waits for and is not done, or -1.
  auto blocker_of = [&](int k) {
    for (int before : waits_[k])
      if (before >= 0 && done_[before].load(std::memory_order_acquire) != stamp) return before;
    return -1;
  };
  // Whether chain c's next task may run now, seen without holding c.
  auto can_go_on = [&](int c) {
    const int at = chain_state_[c].position.load(std::memory_order_relaxed);
    return at < chain_start_[c + 1] && is_prepared(chain_tasks_[at]) && blocker_of(chain_tasks_[at]) < 0;
  };
  // Claims chain c; false when another worker holds it.
  auto claim = [&](int c) {
    std::atomic<int>& claimed = chain_state_[c].claimed;
    return claimed.load(std::memory_order_relaxed) == 0 && claimed.exchange(1, std::memory_order_acquire) == 0;
  };
  // Prepares the next few tasks in task order; false when all are taken.
  auto prepare_some = [&](int worker) {
    constexpr int kPrepareChunk = 8;
    const int first = next_to_prepare_.fetch_add(kPrepareChunk, std::memory_order_relaxed);
    if (first >= tasks) return false;
    for (int k = first; k < std::min(first + kPrepareChunk, tasks); ++k) {
      prepare(worker, k);
      prepared_[k].store(stamp, std::memory_order_release);
    }
    return true;
  };
  // Runs the claimed chain c as far as it can go and lets it go (a finished
  // chain stays claimed, so that no worker looks at it again). A task that
  // waits for one that another worker is running waits a moment in place;
  // one that waits for a chain nobody holds names that chain in help, to be
  // taken next. Returns whether a task ran.
  auto run_chain = [&](int worker, int c, int& help) {
    bool ran = false;
    std::atomic<int>& position = chain_state_[c].position;
    int at = position.load(std::memory_order_relaxed);
    const int end = chain_start_[c + 1];
    help = -1;
    while (at < end) {
      const int k = chain_tasks_[at];
      if (!is_prepared(k)) break;
      int blocker = blocker_of(k);
      for (int spin = 0; blocker >= 0 && spin < 256 &&
                         chain_state_[task_chain_[blocker]].claimed.load(std::memory_order_relaxed) != 0;
           ++spin) {
        __builtin_ia32_pause();
        blocker = blocker_of(k);
      }
      if (blocker >= 0) {
        help = task_chain_[blocker];
        break;
      }
      work(worker, k);
      done_[k].store(stamp, std::memory_order_release);
      position.store(++at, std::memory_order_relaxed);
      ran = true;
    }
    if (at == end)
      chains_left_.fetch_sub(1, std::memory_order_release);
    else
      chain_state_[c].claimed.store(0, std::memory_order_release);
    return ran;
  };
  pool.run([&](int worker) {
    int idle = 0;
    while (chains_left_.load(std::memory_order_acquire) > 0) {
      bool progressed = false;
      for (int c = 0; c < chains; ++c) {
        // A chain at a time per worker: the claim orders its tasks. The
        // longest chains come first; a chain that waits for another hands
        // the worker to that one.
        if (!can_go_on(c)) continue;
        for (int next = c, help; next >= 0 && claim(next); next = help)
          progressed = run_chain(worker, next, help) || progressed;
      }
      if (!progressed && next_to_prepare_.load(std::memory_order_relaxed) < tasks) progressed = prepare_some(worker);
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
