// A plan of tasks that run on several threads with the values of one:
// every task belongs to a chain (its tasks run in order) and touches a few
// objects; a task runs after the last earlier task of another chain that
// touched one of its objects. Any two tasks that share an object then run
// in task order, and tasks that share none commute, so every object ends
// as it would with the tasks run one after the other.
//
// The plan turns that into a graph: each task counts the tasks it waits for
// (at most five: its chain's previous task and one per object) and lists
// the tasks that wait for it (again at most five), each with the longest
// way of tasks from it to the plan's end. A plan may follow the plan
// before it, so that its tasks can start while the run before ends: each
// task then also waits for the tasks before that it must come after (see
// follow). ChainSchedule (chain_schedule.h) runs a plan.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kgsparse {

class ChainPlan {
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
  // task of before that waits for them touches. Call after plan; before
  // keeps its plan until this one has run.
  template <class ReadsOf, class GroupOf>
  void follow(const ChainPlan& before, int groups, ReadsOf reads_of, GroupOf group_of);

  // The next task of task's chain, or -1 for its chain's last.
  int chain_next(int task) const { return chain_next_[task]; }

  // The chains that have tasks, the longest first (ties by id).
  const std::vector<int>& chains() const { return chain_ids_; }
  // The objects of task that no later task touches: bit n stands for
  // objects_of(task)[n], each object on its first bit only.
  unsigned last_touches(int task) const { return last_touches_[task]; }

 protected:
  static constexpr int kMostReleased = 5;  // a chain's next task, one per object
  // An object is hot from its kHotTouches-th task of the plan on.
  static constexpr int kHotTouches = 16;
  struct Links {
    std::array<int, kMostReleased> released;  // the tasks that wait for this one
    std::int8_t released_count = 0;
    std::int8_t waits = 0;  // the tasks this one waits for
    std::uint8_t hot = 0;   // bit n: released[n] waits for this one through a hot object
  };

  int tasks_ = 0;
  std::vector<Links> links_;
  std::vector<int> way_;  // per task, the longest run of tasks from it to the end
  std::vector<int> task_chain_;
  std::vector<int> chain_ids_;
  std::vector<int> chain_load_;  // per entry of chain_ids_
  // Following: the plan this one follows, and per task of it, the tasks
  // here that wait for it (cross_to_ from cross_first_[u] to cross_first_[u + 1]).
  const ChainPlan* followed_ = nullptr;
  std::vector<int> cross_first_;
  std::vector<int> cross_to_;

 private:
  void size_for(int tasks, int chains, int object_count);
  void add_wait(int before, int task, bool hot);
  void measure_ways();

  std::vector<std::uint8_t> last_touches_;
  std::vector<int> chain_next_;
  // The planner's records: per chain its load and last task, per object its last task.
  std::vector<int> load_;
  std::vector<int> chain_last_;
  std::vector<int> last_task_;
  std::vector<std::uint32_t> last_stamp_;
  std::vector<int> touches_;  // per object, its tasks so far in the plan
  std::uint32_t plan_stamp_ = 0;
  // The follower's records.
  std::vector<std::pair<int, int>> cross_edges_;  // (task before, task here), while following
  std::vector<int> group_first_;                  // before's chain ends by group
  std::vector<int> group_ends_;
  std::vector<char> group_seen_;
  std::vector<int> chain_end_before_;  // per chain, while following: before's last task on it until this plan's first
  std::vector<std::uint32_t> follow_stamp_;  // per object, touched here so far
  std::uint32_t follow_stamp_now_ = 0;
  std::vector<std::array<int, 4>> objects_;  // per task, as planned
};

template <class ChainOf, class ObjectsOf>
void ChainPlan::plan(int tasks, int chains, int object_count, ChainOf chain_of, ObjectsOf objects_of) {
  size_for(tasks, chains, object_count);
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
void ChainPlan::follow(const ChainPlan& before, int groups, ReadsOf reads_of, GroupOf group_of) {
  followed_ = &before;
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
