#include "util/chain_schedule.h"

#include <thread>

void ChainSchedule::size_for(int tasks, int chains, int object_count) {
  if (load_.size() < static_cast<std::size_t>(chains)) {
    load_.assign(chains, 0);
    chain_last_.assign(chains, -1);
    owner_ = std::make_unique<std::atomic<int>[]>(chains);
  }
  if (last_stamp_.size() != static_cast<std::size_t>(object_count)) {
    last_task_.assign(object_count, -1);
    last_stamp_.assign(object_count, 0);
  }
  if (links_.size() < static_cast<std::size_t>(tasks)) {
    links_.resize(tasks);
    way_.resize(tasks);
    task_chain_.resize(tasks);
    chain_next_.resize(tasks);
    last_touches_.resize(tasks);
  }
  if (pending_size_ < static_cast<std::size_t>(tasks)) {
    pending_ = std::make_unique<std::atomic<int>[]>(tasks);
    pending_size_ = tasks;
  }
}

// Task waits for before, once however many objects they share.
void ChainSchedule::add_wait(int before, int task) {
  Links& links = links_[before];
  for (int n = 0; n < links.released_count; ++n)
    if (links.released[n] == task) return;
  links.released[links.released_count++] = task;
  ++links_[task].waits;
}

// The way of a task counts it and the longest way of the tasks it releases;
// the tasks it releases come after it, so one pass from the end does.
void ChainSchedule::measure_ways() {
  for (int k = tasks_ - 1; k >= 0; --k) {
    const Links& links = links_[k];
    int longest = 0;
    for (int n = 0; n < links.released_count; ++n) longest = std::max(longest, way_[links.released[n]]);
    way_[k] = longest + 1;
  }
}

// Gives each chain, the longest first, to the worker that ran it last time
// when that keeps the worker within the batch's bound (the longest chain,
// or an even share of all tasks, an eighth more), so that its rows stay in
// that core's cache from batch to batch; otherwise to the least loaded
// worker, the lower one of equal loads.
void ChainSchedule::give_chains(int workers) {
  if (ready_size_ < workers) {
    ready_ = std::make_unique<ReadyTasks[]>(workers);
    ready_size_ = workers;
  }
  workers_ = workers;
  long total = 0;
  for (int load : chain_load_) total += load;
  const long longest = chain_load_.empty() ? 0 : chain_load_[0];
  const long bound = std::max(longest, (total + workers - 1) / workers) * 9 / 8;
  std::vector<long> loads(workers, 0);
  for (std::size_t c = 0; c < chain_ids_.size(); ++c) {
    const int chain = chain_ids_[c];
    int worker = owner_[chain].load(std::memory_order_relaxed);
    if (worker < 0 || worker >= workers || loads[worker] + chain_load_[c] > bound)
      worker = static_cast<int>(std::min_element(loads.begin(), loads.end()) - loads.begin());
    owner_[chain].store(worker, std::memory_order_relaxed);
    loads[worker] += chain_load_[c];
  }
  for (int w = 0; w < workers; ++w) {
    ready_[w].heap.clear();
    ready_[w].count.store(0, std::memory_order_relaxed);
  }
}

void ChainSchedule::push_ready(int worker, int task) {
  ReadyTasks& ready = ready_[worker];
  std::lock_guard<std::mutex> lock(ready.mutex);
  ready.heap.emplace_back(way_[task], -task);
  std::push_heap(ready.heap.begin(), ready.heap.end());
  ready.count.fetch_add(1, std::memory_order_relaxed);
}

// The worker's ready task with the longest way, or -1 when none is ready.
int ChainSchedule::pop_ready(int worker) {
  ReadyTasks& ready = ready_[worker];
  if (ready.count.load(std::memory_order_relaxed) == 0) return -1;
  std::lock_guard<std::mutex> lock(ready.mutex);
  if (ready.heap.empty()) return -1;
  std::pop_heap(ready.heap.begin(), ready.heap.end());
  const int task = -ready.heap.back().second;
  ready.heap.pop_back();
  ready.count.fetch_sub(1, std::memory_order_relaxed);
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

// Counts one wait of task as over. A task that has none left goes to its
// chain's worker: this worker runs its own next when it has no next yet,
// or when it has a longer way than the next so far (which goes to the
// heap); another's goes to that worker's heap.
void ChainSchedule::release(int task, int worker, int& next) {
  if (pending_[task].fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  const int owner = owner_[task_chain_[task]].load(std::memory_order_relaxed);
  if (owner != worker) {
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

void ChainSchedule::run(WorkerPool& pool, const std::function<void(int worker, int task)>& work,
                        const std::function<void(int worker, int task)>& prepare) {
  const int tasks = tasks_;
  const int preparation = prepare ? 1 : 0;
  give_chains(pool.size());
  for (int k = 0; k < tasks; ++k) {
    const int waits = links_[k].waits + preparation;
    pending_[k].store(waits, std::memory_order_relaxed);
    if (waits == 0) push_ready(owner_[task_chain_[k]].load(std::memory_order_relaxed), k);
  }
  next_to_prepare_.store(preparation != 0 ? 0 : tasks, std::memory_order_relaxed);
  finished_.store(0, std::memory_order_relaxed);

  pool.run([&](int worker) {
    int next = -1;
    int idle = 0;
    while (finished_.load(std::memory_order_acquire) < tasks) {
      if (next < 0) next = pop_ready(worker);
      if (next < 0) {
        if (next_to_prepare_.load(std::memory_order_relaxed) < tasks) {
          // Nothing of its own to run: prepare the next few tasks in task order.
          constexpr int kPrepareChunk = 8;
          const int first = next_to_prepare_.fetch_add(kPrepareChunk, std::memory_order_relaxed);
          for (int k = first; k < std::min(first + kPrepareChunk, tasks); ++k) {
            prepare(worker, k);
            release(k, worker, next);
          }
        } else {
          next = steal_ready(worker);
        }
      }
      if (next >= 0) {
        const int task = next;
        next = -1;
        work(worker, task);
        const Links& links = links_[task];
        for (int n = 0; n < links.released_count; ++n) release(links.released[n], worker, next);
        finished_.fetch_add(1, std::memory_order_release);
        idle = 0;
      } else if (++idle < 64) {
        __builtin_ia32_pause();
      } else {
        std::this_thread::yield();
      }
    }
  });
}
