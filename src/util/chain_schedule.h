// Tasks on several threads with the values of one: every task belongs to a
// chain (its tasks run in order) and touches a few objects; a task runs
// after the last earlier task of another chain that touched one of its
// objects. Any two tasks that share an object then run in task order, and
// tasks that share none commute, so every object ends as it would with the
// tasks run one after the other. How the trainer uses it: docs/threads.md.
//
// The plan turns that into a graph: each task counts the tasks it waits for
// (at most five: its chain's previous task and one per object) and lists
// the tasks that wait for it (again at most five). A run gives each chain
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

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "util/worker_pool.h"

namespace kgsparse {

class ChainSchedule {
 public:
  // Plans tasks 0 .. tasks - 1: task k is of chain chain_of(k) (0 to
  // chains - 1) and touches the objects objects_of(k) (ids 0 to
  // object_count - 1, -1 for none, up to four).
  template <class ChainOf, class ObjectsOf>
  void plan(int tasks, int chains, int object_count, ChainOf chain_of, ObjectsOf objects_of);

  // Has the planned tasks follow those of before, whose run may still be
  // going on when they start: a task also waits for the last task of
  // before that touched an object it touches or reads (reads_of(k), up to
  // four objects it reads but does not touch, -1 for none); the first task
  // of each chain for before's last task on that chain; and the first task
  // of each group of chains (group_of(chain), 0 to groups - 1, up to four
  // chains each) for before's last task on every chain of the group.
  // Before's tasks must read nothing but what they touch or what a later
  // task of before that waits for them touches. Call between plan and arm;
  // before keeps its plan until this one has run.
  template <class ReadsOf, class GroupOf>
  void follow(const ChainSchedule& before, int groups, ReadsOf reads_of, GroupOf group_of);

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

  // The next task of task's chain, or -1 for its chain's last.
  int chain_next(int task) const { return chain_next_[task]; }

  // The chains that have tasks, the longest first (ties by id).
  const std::vector<int>& chains() const { return chain_ids_; }
  // The objects of task that no later task touches: bit n stands for
  // objects_of(task)[n], each object on its first bit only.
  unsigned last_touches(int task) const { return last_touches_[task]; }

 private:
  static constexpr int kMostReleased = 5;  // a chain's next task, one per object
  // An object is hot from its kHotTouches-th task of the plan on.
  static constexpr int kHotTouches = 16;
  struct Links {
    std::array<int, kMostReleased> released;  // the tasks that wait for this one
    std::int8_t released_count = 0;
    std::int8_t waits = 0;  // the tasks this one waits for
    std::uint8_t hot = 0;   // bit n: released[n] waits for this one through a hot object
  };

  void size_for(int tasks, int chains, int object_count);
  void add_wait(int before, int task, bool hot);
  void measure_ways();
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

  std::vector<int> chain_ids_;
  std::vector<int> chain_load_;  // per entry of chain_ids_
  std::vector<std::uint8_t> last_touches_;
  std::vector<Links> links_;
  std::vector<int> way_;  // per task, the longest run of tasks from it to the end
  // The planner's records: per chain its load and last task, per object its last task.
  std::vector<int> load_;
  std::vector<int> chain_last_;
  std::vector<int> task_chain_;
  std::vector<int> chain_next_;
  std::vector<int> last_task_;
  std::vector<std::uint32_t> last_stamp_;
  std::vector<int> touches_;  // per object, its tasks so far in the plan
  std::uint32_t plan_stamp_ = 0;
  int tasks_ = 0;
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
  // Following: the plan this one follows, and per task of it, the tasks
  // here that wait for it (cross_to_ from cross_first_[u] to cross_first_[u + 1]).
  const ChainSchedule* followed_ = nullptr;
  bool followers_released_ = false;  // by the run of followed_
  std::vector<int> cross_first_;
  std::vector<int> cross_to_;
  std::vector<std::pair<int, int>> cross_edges_;  // (task before, task here), while following
  std::vector<int> group_first_;                  // before's chain ends by group
  std::vector<int> group_ends_;
  std::vector<char> group_seen_;
  std::vector<int> chain_end_before_;  // per chain, while following: before's last task on it until this plan's first
  std::vector<std::uint32_t> follow_stamp_;  // per object, touched here so far
  std::uint32_t follow_stamp_now_ = 0;
  std::vector<std::array<int, 4>> objects_;  // per task, as planned
  // Per worker, the tasks of this plan it ran in the run before, whose
  // followers it releases when this plan's own run begins.
  struct alignas(64) EarlyTasks {
    std::vector<int> tasks;
  };
  std::unique_ptr<EarlyTasks[]> early_;
  int early_size_ = 0;
};

template <class ChainOf, class ObjectsOf>
void ChainSchedule::plan(int tasks, int chains, int object_count, ChainOf chain_of, ObjectsOf objects_of) {
  size_for(tasks, chains, object_count);
  armed_ = false;
  followed_ = nullptr;
  if (++plan_stamp_ == 0) {
    std::fill(last_stamp_.begin(), last_stamp_.end(), 0);
    plan_stamp_ = 1;
  }
  const std::uint32_t stamp = plan_stamp_;
  chain_ids_.clear();
  for (int k = 0; k < tasks; ++k) {
    links_[k].released_count = 0;
    links_[k].waits = 0;
    links_[k].hot = 0;
    const int chain = chain_of(k);
    task_chain_[k] = chain;
    chain_next_[k] = -1;
    if (load_[chain]++ == 0) {
      chain_ids_.push_back(chain);
    } else {
      add_wait(chain_last_[chain], k, false);
      chain_next_[chain_last_[chain]] = k;
    }
    chain_last_[chain] = k;
    const auto objects = objects_of(k);
    objects_[k].fill(-1);
    std::copy(objects.begin(), objects.end(), objects_[k].begin());
    for (int object : objects) {
      if (object < 0) continue;
      if (last_stamp_[object] == stamp) {
        // The chain keeps the order of its own tasks.
        const int before = last_task_[object];
        if (before != k) ++touches_[object];
        if (before != k && task_chain_[before] != chain) add_wait(before, k, touches_[object] >= kHotTouches);
      } else {
        last_stamp_[object] = stamp;
        touches_[object] = 1;
      }
      last_task_[object] = k;
    }
  }
  for (int k = 0; k < tasks; ++k) {
    const std::array<int, 4>& objects = objects_[k];
    unsigned last = 0;
    for (std::size_t n = 0; n < objects.size(); ++n) {
      const int object = objects[n];
      if (object < 0 || last_task_[object] != k) continue;
      if (std::find(objects.begin(), objects.begin() + n, object) == objects.begin() + n) last |= 1u << n;
    }
    last_touches_[k] = static_cast<std::uint8_t>(last);
  }
  std::sort(chain_ids_.begin(), chain_ids_.end(),
            [&](int a, int b) { return load_[a] != load_[b] ? load_[a] > load_[b] : a < b; });
  chain_load_.clear();
  for (int c : chain_ids_) {
    chain_load_.push_back(load_[c]);
    load_[c] = 0;
  }
  tasks_ = tasks;
  measure_ways();
}

template <class ReadsOf, class GroupOf>
void ChainSchedule::follow(const ChainSchedule& before, int groups, ReadsOf reads_of, GroupOf group_of) {
  armed_ = false;
  followed_ = &before;
  followers_released_ = false;
  // The chains start from the workers that run them before.
  for (std::size_t c = 0; c < std::min(load_.size(), before.load_.size()); ++c)
    owner_[c].store(before.owner_[c].load(std::memory_order_relaxed), std::memory_order_relaxed);
  // Before's last task on each chain, by group.
  group_first_.assign(groups + 1, 0);
  for (int chain : before.chain_ids_) ++group_first_[group_of(chain) + 1];
  for (int g = 0; g < groups; ++g) group_first_[g + 1] += group_first_[g];
  group_ends_.resize(before.chain_ids_.size());
  {
    std::vector<int> at(group_first_.begin(), group_first_.end() - 1);
    for (int chain : before.chain_ids_) group_ends_[at[group_of(chain)]++] = before.chain_last_[chain];
  }
  group_seen_.assign(groups, 0);
  // Before's last task on each chain, for this plan's first task on it.
  chain_end_before_.assign(load_.size(), -1);
  for (int chain : before.chain_ids_) chain_end_before_[chain] = before.chain_last_[chain];
  if (follow_stamp_.size() != last_stamp_.size()) {
    follow_stamp_.assign(last_stamp_.size(), 0);
    follow_stamp_now_ = 0;
  }
  if (++follow_stamp_now_ == 0) {
    std::fill(follow_stamp_.begin(), follow_stamp_.end(), 0);
    follow_stamp_now_ = 1;
  }
  const std::uint32_t stamp = follow_stamp_now_;
  auto before_last = [&](int object) {
    return object >= 0 && static_cast<std::size_t>(object) < before.last_stamp_.size() &&
                   before.last_stamp_[object] == before.plan_stamp_
               ? before.last_task_[object]
               : -1;
  };
  cross_edges_.clear();
  for (int k = 0; k < tasks_; ++k) {
    std::array<int, 12> from;  // four objects, four reads, four chains of a group
    int count = 0;
    auto add = [&](int u) {
      if (u < 0 || std::find(from.begin(), from.begin() + count, u) != from.begin() + count) return;
      if (count == static_cast<int>(from.size())) throw std::length_error("a group of more than four chains");
      from[count++] = u;
    };
    // An object this plan touched before k reaches before's tasks through
    // the task that touched it first; what k only reads is not ordered so.
    for (int object : objects_[k]) {
      if (object < 0 || follow_stamp_[object] == stamp) continue;
      follow_stamp_[object] = stamp;
      add(before_last(object));
    }
    for (int object : reads_of(k)) add(before_last(object));
    const int chain = task_chain_[k];
    const int group = group_of(chain);
    if (!group_seen_[group]) {
      group_seen_[group] = 1;
      for (int n = group_first_[group]; n < group_first_[group + 1]; ++n) add(group_ends_[n]);
    }
    // A chain keeps its order across the plans, whatever else its first task waits for.
    add(chain_end_before_[chain]);
    chain_end_before_[chain] = -1;
    for (int n = 0; n < count; ++n) cross_edges_.emplace_back(from[n], k);
    links_[k].waits = static_cast<std::int8_t>(links_[k].waits + count);
  }
  cross_first_.assign(before.tasks_ + 1, 0);
  for (const auto& [u, k] : cross_edges_) ++cross_first_[u + 1];
  for (int u = 0; u < before.tasks_; ++u) cross_first_[u + 1] += cross_first_[u];
  cross_to_.resize(cross_edges_.size());
  {
    std::vector<int> at(cross_first_.begin(), cross_first_.end() - 1);
    for (const auto& [u, k] : cross_edges_) cross_to_[at[u]++] = k;
  }
}

}  // namespace kgsparse
