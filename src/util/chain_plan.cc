#include "util/chain_plan.h"

namespace kgsparse {

void ChainPlan::size_for(int tasks, int chains, int object_count) {
  if (load_.size() < static_cast<std::size_t>(chains)) {
    load_.assign(chains, 0);
    chain_last_.assign(chains, -1);
  }
  if (last_stamp_.size() != static_cast<std::size_t>(object_count)) {
    last_task_.assign(object_count, -1);
    last_stamp_.assign(object_count, 0);
    touches_.assign(object_count, 0);
  }
  if (links_.size() < static_cast<std::size_t>(tasks)) {
    links_.resize(tasks);
    way_.resize(tasks);
    task_chain_.resize(tasks);
    chain_next_.resize(tasks);
    last_touches_.resize(tasks);
    objects_.resize(tasks);
  }
}

// Task waits for before, once however many objects they share; hot when
// one of them is.
void ChainPlan::add_wait(int before, int task, bool hot) {
  Links& links = links_[before];
  int n = 0;
  while (n < links.released_count && links.released[n] != task) ++n;
  if (hot) links.hot = static_cast<std::uint8_t>(links.hot | 1u << n);
  if (n < links.released_count) return;
  links.released[links.released_count++] = task;
  ++links_[task].waits;
}

// The way of a task counts it and the longest way of the tasks it releases;
// the tasks it releases come after it, so one pass from the end does.
void ChainPlan::measure_ways() {
  for (int k = tasks_ - 1; k >= 0; --k) {
    const Links& links = links_[k];
    int longest = 0;
    for (int n = 0; n < links.released_count; ++n) longest = std::max(longest, way_[links.released[n]]);
    way_[k] = longest + 1;
  }
}

}  // namespace kgsparse
