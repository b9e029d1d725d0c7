// The run of a plan of tasks (chain_plan.h) on several threads with the
// values of one: the plan and the state of its run. How the trainer uses
// it: docs/threads.md.
//
// A run gives each chain
// to one worker, the longest chains first: to the worker of the last run
// while its load stays within an even share of all tasks (an eighth more),
// else to the least loaded, so that a chain's rows stay in one core's
// cache. A worker that finishes a task releases the tasks that wait for it:
// one of its own it runs next, the others go to their chain's worker, which
// takes its ready tasks with the longest way still to go to the batch's end
// first. Objects that many tasks of the plan touch (an entity of most
// relations, say) string tasks of many chains into one long run, which
// waiting at every step for the next chain's worker would stretch: a task
// that such an object releases runs on the worker that released it when
// that worker has nothing else ready. A worker with nothing of its own to
// run helps the workers loaded beyond the even share (see below), and once
// there is no help left to give, takes ready tasks from the others. The
// earliest unfinished task can always run, so a run always ends.
//
// A task may have a preparation that touches nothing the tasks write (a
// score of the current set, say). Its own work does it, on the worker
// whose cache holds the chain's rows, unless a worker with nothing to run
// has done it before: such workers prepare, in task order, the tasks of
// the workers loaded beyond the even share, the most loaded first, so that
// a chain longer than a share does not bound the run. Each task is
// prepared once, one way or the other.
//
// A plan may follow the plan before it, so that its tasks start while the
// run before ends, as the workers run out of tasks there: each task then
// also waits for the tasks before that it must come after (see follow).
// A worker of the run before takes a ready task of its chains of the
// follower only when it has nothing of that run to do, and prepares it in
// its work.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "util/chain_plan.h"
#include "util/worker_pool.h"

namespace kgsparse {

class ChainSchedule : private ChainPlan {
 public:
  // Plans tasks as ChainPlan::plan does.
  template <class ChainOf, class ObjectsOf>
  void plan(int tasks, int chains, int object_count, ChainOf chain_of, ObjectsOf objects_of) {
    ChainPlan::plan(tasks, chains, object_count, chain_of, objects_of);
    planned(tasks, chains);
  }
  // Follows before as ChainPlan::follow does; its chains start from the
  // workers that run them in before. Call between plan and arm.
  template <class ReadsOf, class GroupOf>
  void follow(const ChainSchedule& before, int groups, ReadsOf reads_of, GroupOf group_of) {
    start_following(before);
    ChainPlan::follow(before, groups, reads_of, group_of);
  }
  using ChainPlan::chain_next;
  using ChainPlan::last_touches;

  // Readies the planned tasks for a run on workers, with or without a
  // preparation: gives out the chains and sets up the counts and the
  // ready tasks. May run on another thread than the run, ahead of it
  // (the run's thread must see it done, as through a mutex); a run that
  // finds no such setup does it itself.
  void arm(int workers, bool preparing);

  // Runs work(worker, task) for every planned task on the pool's workers.
  void run(WorkerPool& pool, const std::function<void(int worker, int task)>& work);
  // The same with a preparation per task: work(worker, task, true) after
  // prepare(worker, task) has run on some worker, or work(worker, task,
  // false), which then prepares the task itself.
  void run(WorkerPool& pool, const std::function<void(int worker, int task, bool prepared)>& work,
           const std::function<void(int worker, int task)>& prepare);
  // The same, while next, which follows this plan and is armed for the
  // pool, starts: a worker with nothing of this run to do runs the ready
  // tasks of its own chains of next by next_work, preparing them in their
  // work. Next's run then goes on from there.
  void run(WorkerPool& pool, const std::function<void(int worker, int task, bool prepared)>& work,
           const std::function<void(int worker, int task)>& prepare, ChainSchedule& next,
           const std::function<void(int worker, int task, bool prepared)>& next_work);

 private:
  // Sizes the state of a run for a plan of tasks of chains, unarmed.
  void planned(int tasks, int chains);
  void start_following(const ChainSchedule& before);
  void give_chains(int workers, bool preparing);
  void prepare_some(int worker, const std::function<void(int, int)>& prepare);
  bool take_unprepared(int task);
  bool wait_over(int task);
  void release(int task, int worker, int& next, bool hot);
  void release_to_owner(int task);
  void release_followers(int task, ChainSchedule& next);
  void run_with(WorkerPool& pool, const std::function<void(int worker, int task, bool prepared)>& work,
                const std::function<void(int worker, int task)>& prepare, ChainSchedule* next,
                const std::function<void(int worker, int task, bool prepared)>* next_work);
  bool run_one_of_next(int worker, ChainSchedule& next,
                       const std::function<void(int worker, int task, bool prepared)>& next_work);
  void push_ready(int worker, int task);
  int pop_ready(int worker);
  int steal_ready(int worker);

  // The state of a run.
  std::unique_ptr<std::atomic<int>[]> pending_;  // per task of two waits or more, those not yet over
  std::size_t pending_size_ = 0;
  // Per task, who prepares it: no one yet, a helper (under way, or done), or its work.
  enum Claim : std::uint8_t { kFree, kPreparing, kPrepared, kByWork };
  std::unique_ptr<std::atomic<std::uint8_t>[]> claims_;
  std::vector<int> to_prepare_;  // the tasks that helpers prepare, in the order they take them
  // Per task, whether it is in to_prepare_: the others' works prepare them
  // without a claim, which would cross cores at every task.
  std::vector<std::uint8_t> helpable_;
  std::vector<int> help_rank_;           // per worker, its place among the helped, or -1
  std::vector<int> help_first_;          // per place, where its tasks start in to_prepare_
  std::atomic<int> next_to_prepare_{0};  // into to_prepare_
  // Per worker, on a cache line of its own that only it writes: the tasks
  // it has finished. (One count that every worker bumps would cross cores
  // at every task.)
  struct alignas(64) Finished {
    std::atomic<int> count{0};
  };
  std::unique_ptr<Finished[]> finished_;
  int finished_size_ = 0;
  bool all_finished() const;
  // Per chain, the worker that runs it; a worker that steals a chain's task takes the chain.
  std::unique_ptr<std::atomic<int>[]> owner_;
  std::size_t owner_size_ = 0;
  // Per worker, on cache lines of its own: a heap of its ready tasks, by
  // (way, -task): the longest way, then the earliest.
  struct alignas(64) ReadyTasks {
    // Held for a few instructions at a time, by the worker and by those
    // that release tasks to it. A std::mutex that finds itself taken puts
    // the thread to sleep in the kernel, and the wake-up costs more than
    // several tasks (on the FB15k-237 shape, 8 threads: 34,000 such calls
    // in 8 epochs); this lock spins, and sits on the line of the heap's
    // size.
    std::atomic<bool> locked{false};
    std::atomic<int> count{0};  // the heap's size, written under the lock
    std::vector<std::pair<int, int>> heap;
    void lock() {
      int spins = 0;
      while (locked.exchange(true, std::memory_order_acquire))
        while (locked.load(std::memory_order_relaxed)) pause_or_yield(++spins);
    }
    void unlock() { locked.store(false, std::memory_order_release); }
  };
  std::unique_ptr<ReadyTasks[]> ready_;
  int ready_size_ = 0;
  int workers_ = 0;  // of the run
  bool armed_ = false;
  bool armed_preparing_ = false;
  bool followers_released_ = false;  // by the run of the plan followed
  // Per worker, the tasks of this plan it ran in the run before, whose
  // followers it releases when this plan's own run begins.
  struct alignas(64) EarlyTasks {
    std::vector<int> tasks;
  };
  std::unique_ptr<EarlyTasks[]> early_;
  int early_size_ = 0;
};

}  // namespace kgsparse
