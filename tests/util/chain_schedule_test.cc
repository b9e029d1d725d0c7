// The write schedule of a batch: on any count of workers, the tasks that
// share an object or a chain run in task order, every task runs once, and
// is prepared once, before its work or by it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <thread>
#include <vector>

#include "util/chain_schedule.h"
#include "util/worker_pool.h"

namespace {

struct Shape {
  const char* name;
  int tasks;
  int chains;
  int objects;
  bool skewed;  // most tasks in the first chains
};

struct Planned {
  std::vector<int> chain;
  std::vector<std::array<int, 4>> objects;
};

// A plan of the shape with repeated objects, -1 entries and, when skewed,
// one chain that holds about half of the tasks.
Planned make_tasks(const Shape& shape, unsigned seed) {
  std::mt19937 draw(seed);
  auto below = [&](int n) { return static_cast<int>(draw() % static_cast<unsigned>(n)); };
  Planned p;
  for (int k = 0; k < shape.tasks; ++k) {
    int c = below(shape.chains);
    if (shape.skewed && below(2) == 0) c = 0;
    p.chain.push_back(c);
    std::array<int, 4> o;
    for (int& x : o) x = below(shape.objects + 1) - 1;
    if (below(4) == 0) o[1] = o[0];
    p.objects.push_back(o);
  }
  return p;
}

// The task order per object and per chain, as one thread would write it.
void expect_order(const Planned& p, const Shape& shape, const std::vector<std::vector<int>>& by_object,
                  const std::vector<std::vector<int>>& by_chain) {
  std::vector<std::vector<int>> want_object(shape.objects), want_chain(shape.chains);
  for (int k = 0; k < shape.tasks; ++k) {
    want_chain[p.chain[k]].push_back(k);
    std::array<int, 4> o = p.objects[k];
    std::sort(o.begin(), o.end());
    for (int n = 0; n < 4; ++n)
      if (o[n] >= 0 && (n == 0 || o[n] != o[n - 1])) want_object[o[n]].push_back(k);
  }
  for (int o = 0; o < shape.objects; ++o) EXPECT_EQ(by_object[o], want_object[o]) << "object " << o;
  for (int c = 0; c < shape.chains; ++c) EXPECT_EQ(by_chain[c], want_chain[c]) << "chain " << c;
}

const Shape kShapes[] = {
    {"one chain", 300, 1, 40, false},
    {"few objects, everything waits", 400, 5, 3, false},
    {"many chains", 600, 200, 500, false},
    {"one long chain among many", 800, 60, 300, true},
};

TEST(ChainSchedule, SharedObjectsAndChainsKeepTaskOrderOnAnyWorkerCount) {
  for (int workers : {1, 2, 3, 8}) {
    WorkerPool pool(workers);
    ChainSchedule schedule;  // one schedule over all shapes: plans reuse its records
    for (const Shape& shape : kShapes) {
      for (unsigned seed : {1u, 2u}) {
        SCOPED_TRACE(testing::Message() << shape.name << ", " << workers << " workers, seed " << seed);
        const Planned p = make_tasks(shape, seed);
        schedule.plan(
            shape.tasks, shape.chains, shape.objects, [&](int k) { return p.chain[k]; },
            [&](int k) { return p.objects[k]; });
        // Every touched object is marked once, on the last task that touches it.
        std::vector<int> last_task(shape.objects, -1), marked(shape.objects, 0);
        for (int k = 0; k < shape.tasks; ++k)
          for (int o : p.objects[k])
            if (o >= 0) last_task[o] = k;
        for (int k = 0; k < shape.tasks; ++k)
          for (int n = 0; n < 4; ++n)
            if (schedule.last_touches(k) & (1u << n)) {
              const int o = p.objects[k][n];
              ASSERT_GE(o, 0) << "task " << k;
              EXPECT_EQ(last_task[o], k) << "object " << o;
              ++marked[o];
            }
        for (int o = 0; o < shape.objects; ++o) EXPECT_EQ(marked[o], last_task[o] >= 0 ? 1 : 0) << "object " << o;
        std::vector<std::vector<int>> by_object(shape.objects), by_chain(shape.chains);
        // Per task, the preparations by prepare and by its own work, and
        // the works told of a preparation that had not happened.
        std::vector<int> prepared(shape.tasks, 0);
        std::vector<int> prepared_by_work(shape.tasks, 0);
        std::vector<int> runs(shape.tasks, 0);
        std::vector<int> unprepared_runs(workers, 0);
        // Readied ahead on another thread, as the planner does; with seed 2
        // for another count of workers (one fewer, whose ready lists the
        // last worker lacks), which the run must set up afresh.
        std::thread([&] { schedule.arm(seed == 1 || workers == 1 ? workers : workers - 1, true); }).join();
        schedule.run(
            pool,
            [&](int worker, int k, bool was_prepared) {
              if (was_prepared ? prepared[k] != 1 : prepared[k] != 0) ++unprepared_runs[worker];
              if (!was_prepared) ++prepared_by_work[k];
              ++runs[k];
              by_chain[p.chain[k]].push_back(k);
              std::array<int, 4> o = p.objects[k];
              std::sort(o.begin(), o.end());
              for (int n = 0; n < 4; ++n)
                if (o[n] >= 0 && (n == 0 || o[n] != o[n - 1])) by_object[o[n]].push_back(k);
            },
            [&](int, int k) { ++prepared[k]; });
        expect_order(p, shape, by_object, by_chain);
        EXPECT_EQ(std::count(runs.begin(), runs.end(), 1), shape.tasks);
        for (int w = 0; w < workers; ++w) EXPECT_EQ(unprepared_runs[w], 0) << "worker " << w;
        for (int k = 0; k < shape.tasks; ++k) EXPECT_EQ(prepared[k] + prepared_by_work[k], 1) << "task " << k;
      }
    }
  }
}

TEST(ChainSchedule, RunsWithoutPreparationAndNamesChainsAndObjects) {
  WorkerPool pool(3);
  ChainSchedule schedule;
  // Chain 2 holds three tasks, chains 0 and 1 one each: the longest first, then by id.
  const std::vector<int> chain = {1, 2, 2, 0, 2};
  const std::vector<std::array<int, 4>> objects = {
      {{4, -1, -1, -1}}, {{7, 4, 4, -1}}, {{-1, -1, -1, -1}}, {{7, 9, -1, -1}}, {{9, 4, -1, 1}}};
  schedule.plan(5, 3, 10, [&](int k) { return chain[k]; }, [&](int k) { return objects[k]; });
  EXPECT_EQ(schedule.chains(), (std::vector<int>{2, 0, 1}));
  // Object 7 ends with task 3; 9, 4 and 1 end with task 4.
  const std::vector<unsigned> last = {0, 0, 0, 0b0001, 0b1011};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(schedule.last_touches(k), last[k]) << "task " << k;
  EXPECT_EQ(schedule.chain_next(1), 2);
  EXPECT_EQ(schedule.chain_next(2), 4);
  EXPECT_EQ(schedule.chain_next(4), -1);
  EXPECT_EQ(schedule.chain_next(0), -1);
  std::vector<int> on_4;
  std::vector<int> runs(5, 0);
  for (int round = 0; round < 50; ++round) {
    on_4.clear();
    schedule.run(pool, [&](int, int k) {
      ++runs[k];
      if (k != 2 && k != 3) on_4.push_back(k);  // the tasks that touch object 4
    });
    ASSERT_EQ(on_4, (std::vector<int>{0, 1, 4})) << "round " << round;
  }
  EXPECT_EQ(runs, std::vector<int>(5, 50));
}

}  // namespace
