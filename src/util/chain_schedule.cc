#include "util/chain_schedule.h"

#include <algorithm>
#include <stdexcept>

namespace kgsparse {

void ChainSchedule::planned(int tasks, int chains) {
  armed_ = false;
  if (owner_size_ < static_cast<std::size_t>(chains)) {
    owner_ = std::make_unique<std::atomic<int>[]>(chains);
    owner_size_ = chains;
  }
  if (pending_size_ < static_cast<std::size_t>(tasks)) {
    pending_ = std::make_unique<std::atomic<int>[]>(tasks);
    claims_ = std::make_unique<std::atomic<std::uint8_t>[]>(tasks);
    pending_size_ = tasks;
  }
}

void ChainSchedule::start_following(const ChainSchedule& before) {
  armed_ = false;
  followers_released_ = false;
  // The chains start from the workers that run them before.
  for (std::size_t c = 0; c < std::min(owner_size_, before.owner_size_); ++c)
    owner_[c].store(before.owner_[c].load(std::memory_order_relaxed), std::memory_order_relaxed);
}

// Gives each chain, the longest first, to the worker that ran it last time
// when that keeps the worker within the run's even share of tasks (an
// eighth more), or when the chain is the worker's first, so that its rows
// stay in that core's cache from batch to batch; otherwise to the least
// loaded worker, the lower one of equal loads. With a preparation, lists
// the tasks that helpers prepare: those of the workers loaded beyond the
// even share, the most loaded worker's first, each worker's in task order.
void ChainSchedule::give_chains(int workers, bool preparing) {
  if (ready_size_ < workers) {
    ready_ = std::make_unique<ReadyTasks[]>(workers);
    ready_size_ = workers;
  }
  workers_ = workers;
  long total = 0;
  for (int load : chain_load_) total += load;
  const long share = (total + workers - 1) / workers;
  const long bound = share * 9 / 8;
  std::vector<long> loads(workers, 0);
  for (std::size_t c = 0; c < chain_ids_.size(); ++c) {
    const int chain = chain_ids_[c];
    int worker = owner_[chain].load(std::memory_order_relaxed);
    if (worker < 0 || worker >= workers || (loads[worker] > 0 && loads[worker] + chain_load_[c] > bound))
      worker = static_cast<int>(std::min_element(loads.begin(), loads.end()) - loads.begin());
    owner_[chain].store(worker, std::memory_order_relaxed);
    loads[worker] += chain_load_[c];
  }
  for (int w = 0; w < workers; ++w) {
    ready_[w].heap.clear();
    ready_[w].count.store(0, std::memory_order_relaxed);
  }
  to_prepare_.clear();
  helpable_.assign(tasks_, 0);
  if (!preparing) return;
  std::vector<int> helped;
  for (int w = 0; w < workers; ++w)
    if (loads[w] > share) helped.push_back(w);
  std::sort(helped.begin(), helped.end(),
            [&](int a, int b) { return loads[a] != loads[b] ? loads[a] > loads[b] : a < b; });
  // One pass over the tasks, each into its worker's part of the list.
  help_rank_.assign(workers, -1);
  help_first_.assign(helped.size(), 0);
  long listed = 0;
  for (std::size_t n = 0; n < helped.size(); ++n) {
    help_rank_[helped[n]] = static_cast<int>(n);
    help_first_[n] = static_cast<int>(listed);
    listed += loads[helped[n]];
  }
  to_prepare_.resize(listed);
  for (int k = 0; k < tasks_; ++k) {
    const int rank = help_rank_[owner_[task_chain_[k]].load(std::memory_order_relaxed)];
    if (rank >= 0) {
      to_prepare_[help_first_[rank]++] = k;
      helpable_[k] = 1;
    }
  }
}

void ChainSchedule::push_ready(int worker, int task) {
  ReadyTasks& ready = ready_[worker];
  std::lock_guard<ReadyTasks> lock(ready);
  ready.heap.emplace_back(way_[task], -task);
  std::push_heap(ready.heap.begin(), ready.heap.end());
  ready.count.store(static_cast<int>(ready.heap.size()), std::memory_order_relaxed);
}

// The worker's ready task with the longest way, or -1 when none is ready.
int ChainSchedule::pop_ready(int worker) {
  ReadyTasks& ready = ready_[worker];
  if (ready.count.load(std::memory_order_relaxed) == 0) return -1;
  std::lock_guard<ReadyTasks> lock(ready);
  if (ready.heap.empty()) return -1;
  std::pop_heap(ready.heap.begin(), ready.heap.end());
  const int task = -ready.heap.back().second;
  ready.heap.pop_back();
  ready.count.store(static_cast<int>(ready.heap.size()), std::memory_order_relaxed);
  return task;
}

// A ready task of another worker, the next ones after this worker first;
// its chain comes along, so that its next tasks are released to this one.
int ChainSchedule::steal_ready(int worker) {
  for (int n = 1; n < workers_; ++n) {
    const int task = pop_ready((worker + n) % workers_);
    if (task >= 0) {
      owner_[task_chain_[task]].store(worker, std::memory_order_relaxed);
      return task;
    }
  }
  return -1;
}

// Counts one wait of task as over; whether it was the last (a task with
// one wait keeps no count: this is its only release).
bool ChainSchedule::wait_over(int task) {
  return links_[task].waits <= 1 || pending_[task].fetch_sub(1, std::memory_order_acq_rel) == 1;
}

// Counts one wait of task as over. A task that has none left goes to its
// chain's worker: this worker runs its own next when it has no next yet,
// or when it has a longer way than the next so far (which goes to the
// heap); another's goes to that worker's heap, unless a hot object
// released it and this worker has nothing else to run: then it runs here,
// and its chain stays with its worker.
void ChainSchedule::release(int task, int worker, int& next, bool hot) {
  if (!wait_over(task)) return;
  const int owner = owner_[task_chain_[task]].load(std::memory_order_relaxed);
  if (owner != worker) {
    if (hot && next < 0 && ready_[worker].count.load(std::memory_order_relaxed) == 0) {
      next = task;
      return;
    }
    push_ready(owner, task);
    return;
  }
  if (next < 0) {
    next = task;
    return;
  }
  if (way_[task] > way_[next] || (way_[task] == way_[next] && task < next)) std::swap(task, next);
  push_ready(worker, task);
}

// Counts one wait of task as over; a task that has none left goes to its
// chain's worker's heap.
void ChainSchedule::release_to_owner(int task) {
  if (wait_over(task)) push_ready(owner_[task_chain_[task]].load(std::memory_order_relaxed), task);
}

// Counts over the waits of next's tasks for task of this plan.
void ChainSchedule::release_followers(int task, ChainSchedule& next) {
  for (int n = next.cross_first_[task]; n < next.cross_first_[task + 1]; ++n) next.release_to_owner(next.cross_to_[n]);
}

// Runs one of this worker's ready tasks of next, with its preparation in
// its work; false when it has none ready. (Others' stay with their chains'
// workers, whose caches hold the chains' rows.)
bool ChainSchedule::run_one_of_next(int worker, ChainSchedule& next,
                                    const std::function<void(int worker, int task, bool prepared)>& next_work) {
  const int task = next.pop_ready(worker);
  if (task < 0) return false;
  next_work(worker, task, !next.armed_preparing_ || !next.take_unprepared(task));
  const Links& links = next.links_[task];
  for (int n = 0; n < links.released_count; ++n) next.release_to_owner(links.released[n]);
  std::atomic<int>& finished = next.finished_[worker].count;
  finished.store(finished.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  next.early_[worker].tasks.push_back(task);
  return true;
}

// Prepares the next few tasks of the helpers' list that no one has taken.
void ChainSchedule::prepare_some(int worker, const std::function<void(int, int)>& prepare) {
  constexpr int kChunk = 4;
  const int count = static_cast<int>(to_prepare_.size());
  const int first = next_to_prepare_.fetch_add(kChunk, std::memory_order_relaxed);
  for (int n = first; n < std::min(first + kChunk, count); ++n) {
    const int task = to_prepare_[n];
    std::uint8_t unclaimed = kFree;
    if (!claims_[task].compare_exchange_strong(unclaimed, kPreparing, std::memory_order_relaxed)) continue;
    prepare(worker, task);
    claims_[task].store(kPrepared, std::memory_order_release);
  }
}

// Whether the task's work must prepare it: true when no helper has taken
// it; otherwise waits until the helper has done.
bool ChainSchedule::take_unprepared(int task) {
  if (!helpable_[task]) return true;
  std::uint8_t unclaimed = kFree;
  if (claims_[task].compare_exchange_strong(unclaimed, kByWork, std::memory_order_relaxed)) return true;
  for (int spins = 0; claims_[task].load(std::memory_order_acquire) != kPrepared; ++spins) pause_or_yield(spins);
  return false;
}

// Whether every task has run: the sum of the workers' counts, each read
// after the writes of the tasks it counts.
bool ChainSchedule::all_finished() const {
  int finished = 0;
  for (int w = 0; w < workers_; ++w) finished += finished_[w].count.load(std::memory_order_acquire);
  return finished == tasks_;
}

void ChainSchedule::run(WorkerPool& pool, const std::function<void(int worker, int task)>& work) {
  run(
      pool, [&](int worker, int task, bool) { work(worker, task); }, nullptr);
}

void ChainSchedule::arm(int workers, bool preparing) {
  give_chains(workers, preparing);
  for (int k = 0; k < tasks_; ++k) {
    const int waits = links_[k].waits;
    if (waits > 1) pending_[k].store(waits, std::memory_order_relaxed);
    claims_[k].store(kFree, std::memory_order_relaxed);
    if (waits == 0) push_ready(owner_[task_chain_[k]].load(std::memory_order_relaxed), k);
  }
  next_to_prepare_.store(0, std::memory_order_relaxed);
  if (finished_size_ < workers_) {
    finished_ = std::make_unique<Finished[]>(workers_);
    finished_size_ = workers_;
  }
  for (int w = 0; w < workers_; ++w) finished_[w].count.store(0, std::memory_order_relaxed);
  if (early_size_ < workers_) {
    early_ = std::make_unique<EarlyTasks[]>(workers_);
    early_size_ = workers_;
  }
  for (int w = 0; w < workers_; ++w) early_[w].tasks.clear();
  armed_ = true;
  armed_preparing_ = preparing;
}

void ChainSchedule::run(WorkerPool& pool, const std::function<void(int worker, int task, bool prepared)>& work,
                        const std::function<void(int worker, int task)>& prepare) {
  run_with(pool, work, prepare, nullptr, nullptr);
}

void ChainSchedule::run(WorkerPool& pool, const std::function<void(int worker, int task, bool prepared)>& work,
                        const std::function<void(int worker, int task)>& prepare, ChainSchedule& next,
                        const std::function<void(int worker, int task, bool prepared)>& next_work) {
  run_with(pool, work, prepare, &next, &next_work);
}

void ChainSchedule::run_with(WorkerPool& pool, const std::function<void(int worker, int task, bool prepared)>& work,
                             const std::function<void(int worker, int task)>& prepare, ChainSchedule* next,
                             const std::function<void(int worker, int task, bool prepared)>* next_work) {
  const bool preparing = static_cast<bool>(prepare);
  // A plan whose tasks began in the run before goes on as it stands.
  if (!armed_ || workers_ != pool.size() || armed_preparing_ != preparing) {
    for (int w = 0; w < early_size_; ++w)
      if (!early_[w].tasks.empty()) throw std::logic_error("a started plan run on another pool or preparation");
    arm(pool.size(), preparing);
  }
  armed_ = false;
  // Waits for the plan followed that its run did not count over are over
  // now: that run has ended.
  if (followed_ != nullptr && !followers_released_)
    for (int task : cross_to_) release_to_owner(task);
  followers_released_ = false;
  // Next begins in this run only when it follows this plan and is ready
  // for this pool; otherwise its own run counts its waits over.
  if (next != nullptr && (next->followed_ != this || !next->armed_ || next->workers_ != pool.size())) next = nullptr;
  if (next != nullptr) next->followers_released_ = true;
  const int helps = static_cast<int>(to_prepare_.size());
  pool.run([&](int worker) {
    int next_task = -1;
    int idle = 0;
    std::atomic<int>& finished = finished_[worker].count;
    // The tasks of this plan that ran in the run before release next's here.
    if (next != nullptr)
      for (int task : early_[worker].tasks) release_followers(task, *next);
    early_[worker].tasks.clear();
    for (;;) {
      if (next_task < 0) next_task = pop_ready(worker);
      if (next_task < 0) {
        // Nothing of its own to run: help the most loaded, then take others' ready tasks.
        if (next_to_prepare_.load(std::memory_order_relaxed) < helps) {
          prepare_some(worker, prepare);
          continue;
        }
        next_task = steal_ready(worker);
      }
      if (next_task >= 0) {
        const int task = next_task;
        next_task = -1;
        work(worker, task, !preparing || !take_unprepared(task));
        const Links& links = links_[task];
        for (int n = 0; n < links.released_count; ++n)
          release(links.released[n], worker, next_task, (links.hot >> n & 1u) != 0);
        if (next != nullptr) release_followers(task, *next);
        finished.store(finished.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        idle = 0;
      } else if (all_finished()) {
        break;
      } else if (next != nullptr && run_one_of_next(worker, *next, *next_work)) {
        idle = 0;
      } else {
        pause_or_yield(idle++, 63);
      }
    }
  });
}

}  // namespace kgsparse
