/*
 * Turns the planned task order into wait lists, then runs the tasks through atomic counters and a
 * queue without locks. Planning goes start_plan, add_object for tasks in rising order, then
 * finish_plan, which inverts the waits so that an ended task finds those it holds up. run copies
 * the wait counts into fresh counters and leaves the plan unchanged, so one plan can be run again.
 */
#include "init/group_schedule.h"

#include <algorithm>

namespace kgsparse {

void GroupSchedule::start_plan(int tasks, int chains, int object_count) {
  tasks_ = tasks;
  wait_first_.resize(static_cast<std::size_t>(tasks) + 1);
  wait_on_.clear();
  task_chain_.resize(tasks);
  chain_next_.resize(tasks);
  chain_last_.assign(chains, -1);
  if (last_stamp_.size() < static_cast<std::size_t>(object_count)) {
    last_stamp_.resize(object_count, 0);
    last_task_.resize(object_count, 0);
  }
  // A new stamp makes the records of earlier plans stale without clearing them. 0 means never
  // touched; when the counter wraps round to it, old stamps could match again, hence the full
  // clear.
  if (++plan_stamp_ == 0) {
    std::fill(last_stamp_.begin(), last_stamp_.end(), 0);
    plan_stamp_ = 1;
  }
}

// The object's last task, if of another chain, is one more wait of task k
// (once).
void GroupSchedule::add_object(int k, int chain, int object) {
  // Waiting for the object's last task alone is enough: that task already follows the one before
  // it, by a wait or by its chain.
  if (last_stamp_[object] == plan_stamp_) {
    const int before = last_task_[object];
    if (before == k) return;
    if (task_chain_[before] != chain &&
        std::find(wait_on_.begin() + wait_first_[k], wait_on_.end(), before) == wait_on_.end())
      wait_on_.push_back(before);
  }
  last_stamp_[object] = plan_stamp_;
  last_task_[object] = k;
}

// The waits turned round: per task the tasks that wait for it, in task order.
void GroupSchedule::finish_plan() {
  wait_first_[tasks_] = static_cast<int>(wait_on_.size());
  released_first_.assign(static_cast<std::size_t>(tasks_) + 1, 0);
  // Counts go one place up so that the running sums give start offsets: if tasks 1 and 2 of three
  // both wait for 0, released_first_ becomes 0, 2, 2, 2 and released_ 1, 2.
  for (int before : wait_on_) ++released_first_[before + 1];
  for (int k = 0; k < tasks_; ++k) released_first_[k + 1] += released_first_[k];
  released_.resize(wait_on_.size());
  std::vector<int> at(released_first_.begin(), released_first_.end() - 1);
  for (int k = 0; k < tasks_; ++k)
    for (int w = wait_first_[k]; w < wait_first_[k + 1]; ++w) released_[at[wait_on_[w]]++] = k;
}

std::vector<int> GroupSchedule::waits_of(int task) const {
  std::vector<int> waits(wait_on_.begin() + wait_first_[task], wait_on_.begin() + wait_first_[task + 1]);
  for (int k = 0; k < task; ++k)
    if (chain_next_[k] == task) waits.push_back(k);
  std::sort(waits.begin(), waits.end());
  return waits;
}

void GroupSchedule::run(WorkerPool& pool, const std::function<void(int, int)>& work) {
  if (state_size_ < static_cast<std::size_t>(tasks_)) {
    state_size_ = static_cast<std::size_t>(tasks_);
    pending_.reset(new std::atomic<int>[state_size_]);
    queue_.reset(new std::atomic<int>[state_size_]);
  }
  for (int k = 0; k < tasks_; ++k) {
    pending_[k].store(wait_first_[k + 1] - wait_first_[k], std::memory_order_relaxed);
    queue_[k].store(-1, std::memory_order_relaxed);
  }
  // The chain waits must be added before the scan for zero counts, or a chain's later task could
  // be queued too early.
  for (int k = 0; k < tasks_; ++k)
    if (chain_next_[k] >= 0) pending_[chain_next_[k]].fetch_add(1, std::memory_order_relaxed);
  queue_head_.store(0, std::memory_order_relaxed);
  queue_tail_.store(0, std::memory_order_relaxed);
  ended_.store(0, std::memory_order_relaxed);
  for (int k = 0; k < tasks_; ++k)
    if (pending_[k].load(std::memory_order_relaxed) == 0) queue(k);
  pool.run([&](int) { run_worker(work); });
}

void GroupSchedule::queue(int task) {
  // A task is queued at most once a run, so tasks_ slots are enough and none is reused.
  const int slot = queue_tail_.fetch_add(1, std::memory_order_relaxed);
  queue_[slot].store(task, std::memory_order_release);
}

int GroupSchedule::take_queued() {
  int head = queue_head_.load(std::memory_order_acquire);
  for (;;) {
    if (head >= queue_tail_.load(std::memory_order_acquire)) return -1;
    const int task = queue_[head].load(std::memory_order_acquire);
    if (task < 0) return -1;  // its slot is being filled
    if (queue_head_.compare_exchange_weak(head, head + 1, std::memory_order_acq_rel)) return task;
  }
}

int GroupSchedule::release(int task) {
  // fetch_sub returns the old count, so when two workers end the last two waits of a task, the one
  // that sees 1 starts it, and acq_rel lets it see what both wrote.
  for (int r = released_first_[task]; r < released_first_[task + 1]; ++r)
    if (pending_[released_[r]].fetch_sub(1, std::memory_order_acq_rel) == 1) queue(released_[r]);
  const int next = chain_next_[task];
  if (next >= 0 && pending_[next].fetch_sub(1, std::memory_order_acq_rel) == 1) return next;
  return -1;
}

void GroupSchedule::run_worker(const std::function<void(int, int)>& work) {
  int task = -1;
  for (int spins = 0;;) {
    if (task < 0) task = take_queued();
    if (task < 0) {
      // An empty queue is not the end, as a running task may still release others; workers stay
      // until all tasks have ended.
      if (ended_.load(std::memory_order_acquire) == tasks_) return;
      pause_or_yield(++spins);
      continue;
    }
    spins = 0;
    work(task, chain_next_[task]);
    const int next = release(task);
    ended_.fetch_add(1, std::memory_order_acq_rel);
    task = next;
  }
}

}  // namespace kgsparse
