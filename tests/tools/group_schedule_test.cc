// The pre-training's schedule of sample groups: a task waits for exactly
// its chain's previous task and, per object, the last earlier task of
// another chain that touched it; on any count of workers the tasks that
// share an object or a chain run in task order and every task runs once.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "init/group_schedule.h"
#include "util/worker_pool.h"

using namespace kgsparse;

namespace {

struct Shape {
  const char* name;
  int tasks;
  int chains;
  int objects;
  int most_objects;  // per task, from none up to this many, repeats included
  bool hub = false;  // object 0 in a third of the tasks, across the chains
};

struct Planned {
  std::vector<int> chain;
  std::vector<std::vector<int>> objects;
};

Planned make_tasks(const Shape& shape, unsigned seed) {
  std::mt19937 draw(seed);
  auto below = [&](int n) { return static_cast<int>(draw() % static_cast<unsigned>(n)); };
  Planned p;
  for (int k = 0; k < shape.tasks; ++k) {
    p.chain.push_back(below(4) == 0 ? 0 : below(shape.chains));  // chain 0 the longest
    std::vector<int> o(below(shape.most_objects + 1));
    for (int& x : o) x = below(shape.objects);
    if (o.size() > 1 && below(3) == 0) o[1] = o[0];
    if (shape.hub && below(3) == 0) o.push_back(0);
    p.objects.push_back(o);
  }
  return p;
}

void plan(GroupSchedule& schedule, const Planned& p, const Shape& shape) {
  schedule.plan(
      shape.tasks, shape.chains, shape.objects, [&](int k) { return p.chain[k]; },
      [&](int k, auto touch) {
        for (int o : p.objects[k]) touch(o);
      });
}

// What task k must wait for, by the rule read plainly.
std::vector<int> expected_waits(const Planned& p, int k) {
  std::vector<int> waits;
  for (int before = k - 1; before >= 0; --before)
    if (p.chain[before] == p.chain[k]) {
      waits.push_back(before);
      break;
    }
  for (int o : p.objects[k])
    for (int before = k - 1; before >= 0; --before) {
      const std::vector<int>& touched = p.objects[before];
      if (std::find(touched.begin(), touched.end(), o) == touched.end()) continue;
      if (p.chain[before] != p.chain[k]) waits.push_back(before);
      break;
    }
  std::sort(waits.begin(), waits.end());
  waits.erase(std::unique(waits.begin(), waits.end()), waits.end());
  return waits;
}

const Shape kShapes[] = {
    {"one chain", 200, 1, 30, 4},
    {"few objects, everything waits", 300, 6, 3, 12},
    {"many chains, groups of ten negatives", 500, 150, 400, 12},
    {"tasks that touch nothing", 200, 20, 50, 1},
    {"one object of many chains' tasks", 700, 100, 1500, 6, true},
};

TEST(GroupSchedule, TasksWaitForTheirChainAndEachObjectsLastTaskOfAnotherChain) {
  GroupSchedule schedule;  // one schedule over all shapes: plans reuse its records
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    const Planned p = make_tasks(shape, 7);
    plan(schedule, p, shape);
    for (int k = 0; k < shape.tasks; ++k) ASSERT_EQ(schedule.waits_of(k), expected_waits(p, k)) << "task " << k;
  }
}

TEST(GroupSchedule, SharedObjectsAndChainsKeepTaskOrderOnAnyWorkerCount) {
  for (int workers : {1, 2, 3, 8}) {
    WorkerPool pool(workers);
    GroupSchedule schedule;
    for (const Shape& shape : kShapes)
      for (unsigned seed : {1u, 2u}) {
        SCOPED_TRACE(std::string(shape.name) + ", seed " + std::to_string(seed) + ", " + std::to_string(workers) +
                     " workers");
        const Planned p = make_tasks(shape, seed);
        plan(schedule, p, shape);
        // Written by the tasks themselves: tasks that share an object or a
        // chain never run at once, so each list takes them in run order.
        std::vector<std::vector<int>> by_object(shape.objects), by_chain(shape.chains);
        std::vector<int> next_seen(shape.tasks, -2);
        schedule.run(pool, [&](int k, int chain_next) {
          std::vector<int> objects = p.objects[k];
          std::sort(objects.begin(), objects.end());
          objects.erase(std::unique(objects.begin(), objects.end()), objects.end());
          for (int o : objects) by_object[o].push_back(k);
          by_chain[p.chain[k]].push_back(k);
          next_seen[k] = chain_next;
        });
        std::vector<std::vector<int>> want_object(shape.objects), want_chain(shape.chains);
        for (int k = 0; k < shape.tasks; ++k) {
          want_chain[p.chain[k]].push_back(k);
          for (int o : p.objects[k])
            if (want_object[o].empty() || want_object[o].back() != k) want_object[o].push_back(k);
        }
        for (int o = 0; o < shape.objects; ++o) ASSERT_EQ(by_object[o], want_object[o]) << "object " << o;
        for (int c = 0; c < shape.chains; ++c) {
          ASSERT_EQ(by_chain[c], want_chain[c]) << "chain " << c;
          for (std::size_t n = 0; n < want_chain[c].size(); ++n)
            EXPECT_EQ(next_seen[want_chain[c][n]], n + 1 < want_chain[c].size() ? want_chain[c][n + 1] : -1);
        }
      }
  }
}

}  // namespace
