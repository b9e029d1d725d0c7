// Tasks on several threads with the values of one: every task belongs to a
// chain (its tasks run in order, by one worker at a time) and touches a few
// objects; a task waits for the last earlier task of another chain that
// touched one of its objects. Any two tasks that share an object then run
// in task order, and tasks that share none commute, so every object ends as
// it would with the tasks run one after the other. A worker takes
// whichever chain can go on; the earliest unfinished task can always run,
// so a round always ends.
//
// A task may have a preparation that touches nothing the tasks write (a
// score of the current set, say): it runs on any worker, in task order, by
// workers that find no task to run, so that the longest chain starts its
// tasks while later ones are still being prepared.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "util/worker_pool.h"

class ChainSchedule {
 public:
  // Plans tasks 0 .. tasks - 1: task k is of chain chain_of(k) (0 to
  // chains - 1) and touches the objects objects_of(k) (ids 0 to
  // object_count - 1, -1 for none, up to four).
  template <class ChainOf, class ObjectsOf>
  void plan(int tasks, int chains, int object_count, ChainOf chain_of, ObjectsOf objects_of);

  // Runs work(worker, task) for every planned task on the pool's workers,
  // each after prepare(worker, task) when that is given.
  void run(WorkerPool& pool, const std::function<void(int worker, int task)>& work,
           const std::function<void(int worker, int task)>& prepare = nullptr);

  // The chains that have tasks, the longest first (ties by id).
  const std::vector<int>& chains() const { return chain_ids_; }
  // The objects touched, each once, in the order of their first task.
  const std::vector<int>& objects() const { return first_seen_; }

 private:
  void size_for(int tasks, int chains, int object_count);

  std::vector<int> chain_ids_;
  std::vector<int> chain_start_;  // per planned chain, into chain_tasks_; one more at the end
  std::vector<int> chain_tasks_;
  std::vector<int> task_chain_;  // per task, its chain's place
  std::vector<std::array<int, 4>> waits_;
  std::vector<int> first_seen_;
  // The planner's records: per chain its load and place, per object its last task.
  std::vector<int> load_;
  std::vector<int> place_;
  std::vector<int> last_task_;
  std::vector<std::uint32_t> last_stamp_;
  std::uint32_t plan_stamp_ = 0;
  // The state of a run.
  std::unique_ptr<std::atomic<std::uint32_t>[]> done_;
  std::unique_ptr<std::atomic<std::uint32_t>[]> prepared_;
  std::size_t done_size_ = 0;
  std::atomic<int> next_to_prepare_{0};  // into chain_tasks_
  std::uint32_t run_stamp_ = 0;
  // Per chain, a cache line of its own: whether a worker holds it, and its
  // next task; workers that claim other chains never share the line.
  struct alignas(64) ChainState {
    std::atomic<int> claimed{0};
    std::atomic<int> position{0};  // written by the worker that holds the chain
  };
  std::unique_ptr<ChainState[]> chain_state_;
  std::size_t chain_state_size_ = 0;
  std::atomic<int> chains_left_{0};
};

template <class ChainOf, class ObjectsOf>
void ChainSchedule::plan(int tasks, int chains, int object_count, ChainOf chain_of, ObjectsOf objects_of) {
  size_for(tasks, chains, object_count);
  if (++plan_stamp_ == 0) {
    std::fill(last_stamp_.begin(), last_stamp_.end(), 0);
    plan_stamp_ = 1;
  }
  const std::uint32_t stamp = plan_stamp_;
  chain_ids_.clear();
  for (int k = 0; k < tasks; ++k)
    if (load_[chain_of(k)]++ == 0) chain_ids_.push_back(chain_of(k));
  std::sort(chain_ids_.begin(), chain_ids_.end(),
            [&](int a, int b) { return load_[a] != load_[b] ? load_[a] > load_[b] : a < b; });
  chain_start_.assign(chain_ids_.size() + 1, 0);
  for (std::size_t c = 0; c < chain_ids_.size(); ++c) {
    place_[chain_ids_[c]] = static_cast<int>(c);
    chain_start_[c + 1] = chain_start_[c] + load_[chain_ids_[c]];
  }
  chain_tasks_.resize(tasks);
  task_chain_.resize(tasks);
  std::vector<int> fill(chain_start_.begin(), chain_start_.end() - 1);
  first_seen_.clear();
  for (int k = 0; k < tasks; ++k) {
    const int chain = chain_of(k);
    chain_tasks_[fill[place_[chain]]++] = k;
    task_chain_[k] = place_[chain];
    std::array<int, 4>& waits = waits_[k];
    waits.fill(-1);
    int n = 0;
    for (int object : objects_of(k)) {
      if (object < 0) continue;
      if (last_stamp_[object] == stamp) {
        const int before = last_task_[object];
        // The chain keeps the order of its own tasks.
        if (chain_of(before) != chain && std::find(waits.begin(), waits.begin() + n, before) == waits.begin() + n)
          waits[n++] = before;
      } else {
        first_seen_.push_back(object);
      }
      last_task_[object] = k;
      last_stamp_[object] = stamp;
    }
  }
  for (int c : chain_ids_) load_[c] = 0;
}
