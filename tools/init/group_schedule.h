// The samples of a block as tasks on several threads with the values of
// one thread. A task is a run of samples that one worker trains in a row
// (the negatives of one drawn triple): it belongs to a chain (its relation,
// whose tasks run in order) and touches any number of objects (entities).
// A task waits for its chain's previous task and for the last earlier task
// of every other chain that touched one of its objects, so any two tasks
// that share an object run in task order and every object takes its
// changes as on one thread.
//
// A run hands the tasks out as they become ready: a worker that ends a
// task releases the tasks that wait for it; its chain's next task, when it
// is ready, it runs itself (the chain's rows are in its cache), and the
// others go to a queue that every worker takes from. No task waits for a
// given worker, so a worker that the system puts aside holds up only the
// task it runs. The earliest unfinished task is always ready, so a run
// always ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "util/worker_pool.h"

namespace kgsparse {

class GroupSchedule {
 public:
  // Plans tasks 0 .. tasks - 1: task k is of chain chain_of(k) (0 to
  // chains - 1) and touches the objects for which objects_of(k, touch)
  // calls touch(object) (0 to object_count - 1; an object may come more
  // than once).
  template <class ChainOf, class ObjectsOf>
  void plan(int tasks, int chains, int object_count, ChainOf chain_of, ObjectsOf objects_of);

  // Runs work(task, chain_next) for every planned task on the pool's
  // workers; chain_next is the next task of the task's chain, or -1, so
  // that work can ask for its rows.
  void run(WorkerPool& pool, const std::function<void(int task, int chain_next)>& work);

  // The tasks that task waits for.
  std::vector<int> waits_of(int task) const;

 private:
  void start_plan(int tasks, int chains, int object_count);
  // Task k of chain touches object, in task order.
  void add_object(int k, int chain, int object);
  void finish_plan();
  void run_worker(const std::function<void(int, int)>& work);
  // Ends task: releases the tasks that wait for it; returns its chain's
  // next task if that is now ready (the others go to the queue), else -1.
  int release(int task);
  // A task from the queue, or -1 when none is there now.
  int take_queued();
  void queue(int task);

  int tasks_ = 0;
  // The tasks that task k waits for: wait_on_[wait_first_[k] .. wait_first_[k + 1]),
  // its chain's previous task aside.
  std::vector<int> wait_first_;
  std::vector<int> wait_on_;
  std::vector<int> task_chain_;
  std::vector<int> chain_next_;
  std::vector<int> chain_last_;  // per chain, while planning
  // The tasks that wait for task k, its chain's next aside: released_[released_first_[k] ..].
  std::vector<int> released_first_;
  std::vector<int> released_;
  // The planner's records: per object its last task in this plan.
  std::vector<int> last_task_;
  std::vector<std::uint32_t> last_stamp_;
  std::uint32_t plan_stamp_ = 0;
  // The run's state: per task the waits not yet over; the queue of ready
  // tasks (-1: a slot not yet filled), its ends, and the tasks ended.
  std::unique_ptr<std::atomic<int>[]> pending_;
  std::unique_ptr<std::atomic<int>[]> queue_;
  std::size_t state_size_ = 0;
  alignas(64) std::atomic<int> queue_head_{0};
  alignas(64) std::atomic<int> queue_tail_{0};
  alignas(64) std::atomic<int> ended_{0};
};

template <class ChainOf, class ObjectsOf>
void GroupSchedule::plan(int tasks, int chains, int object_count, ChainOf chain_of, ObjectsOf objects_of) {
  start_plan(tasks, chains, object_count);
  for (int k = 0; k < tasks; ++k) {
    const int chain = chain_of(k);
    task_chain_[k] = chain;
    chain_next_[k] = -1;
    if (chain_last_[chain] >= 0) chain_next_[chain_last_[chain]] = k;
    chain_last_[chain] = k;
    wait_first_[k] = static_cast<int>(wait_on_.size());
    objects_of(k, [&](int object) { add_object(k, chain, object); });
  }
  finish_plan();
}

}  // namespace kgsparse
