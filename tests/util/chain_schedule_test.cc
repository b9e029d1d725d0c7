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

using namespace kgsparse;

namespace {

struct Shape {
  const char* name;
  int tasks;
  int chains;
  int objects;
  bool skewed;       // most tasks in the first chains
  bool hub = false;  // object 0 in a third of the tasks, across the chains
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
    if (shape.hub && below(3) == 0) o[2] = 0;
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
    {"one object of many chains' tasks", 900, 120, 2000, false, true},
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

TEST(ChainSchedule, RunsWithoutPreparation) {
  WorkerPool pool(3);
  ChainSchedule schedule;
  // The plan of tests/util/chain_plan_test.cc.
  const std::vector<int> chain = {1, 2, 2, 0, 2};
  const std::vector<std::array<int, 4>> objects = {
      {{4, -1, -1, -1}}, {{7, 4, 4, -1}}, {{-1, -1, -1, -1}}, {{7, 9, -1, -1}}, {{9, 4, -1, 1}}};
  schedule.plan(
      5, 3, 10, [&](int k) { return chain[k]; }, [&](int k) { return objects[k]; });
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

// Three plans, each following the one before, as the batches of an epoch:
// the next plan is armed before a run and the one after is planned during
// it, on another thread. Across the plans, every object and every chain
// sees its tasks in plan order; a task that reads an object of the plan
// before runs after every task there that touched it, and the first task
// of a group of chains after the plan before's tasks on those chains.
namespace {

struct Followed {
  Planned p;
  std::vector<std::array<int, 4>> reads;  // read, not touched
};

Followed make_followed(const Shape& shape, unsigned seed) {
  Followed f{make_tasks(shape, seed), {}};
  std::mt19937 draw(seed + 100);
  for (int k = 0; k < shape.tasks; ++k) {
    std::array<int, 4> r = {-1, -1, -1, -1};
    for (int n = 0; n < 2; ++n)
      if (draw() % 3 == 0) r[n] = static_cast<int>(draw() % static_cast<unsigned>(shape.objects));
    f.reads.push_back(r);
  }
  return f;
}

int group_of(int chain) { return chain / 2; }

}  // namespace

TEST(ChainSchedule, FollowingPlansStartEarlyAndKeepTheOrderAcrossPlans) {
  constexpr int kPlans = 3;
  for (int workers : {1, 2, 3, 8}) {
    WorkerPool pool(workers);
    for (const Shape& shape : kShapes) {
      for (bool passes_next : {true, false}) {
        SCOPED_TRACE(testing::Message() << shape.name << ", " << workers << " workers"
                                        << (passes_next ? "" : ", runs not told of the next plan"));
        const int groups = (shape.chains + 1) / 2;
        std::vector<Followed> f;
        for (int n = 0; n < kPlans; ++n) f.push_back(make_followed(shape, 7u + static_cast<unsigned>(n)));
        ChainSchedule schedules[kPlans];
        auto plan = [&](int n) {
          schedules[n].plan(
              shape.tasks, shape.chains, shape.objects, [&, n](int k) { return f[n].p.chain[k]; },
              [&, n](int k) { return f[n].p.objects[k]; });
          if (n > 0)
            schedules[n].follow(
                schedules[n - 1], groups, [&, n](int k) { return f[n].reads[k]; }, group_of);
          schedules[n].arm(workers, true);
        };
        // What the tasks saw, in plain memory: the schedule alone orders it.
        std::vector<std::vector<int>> by_object(shape.objects), by_chain(shape.chains);
        std::vector<std::vector<int>> touches_done(kPlans, std::vector<int>(shape.objects, 0));
        std::vector<std::vector<int>> chain_done(kPlans, std::vector<int>(shape.chains, 0));
        std::vector<std::vector<int>> runs(kPlans, std::vector<int>(shape.tasks, 0));
        std::vector<std::vector<int>> prepared(kPlans, std::vector<int>(shape.tasks, 0));
        std::vector<int> early_reads(workers, 0), early_groups(workers, 0), unprepared(workers, 0);
        // Per plan, what the plan before holds per object and chain, and
        // each group's first task.
        std::vector<std::vector<int>> touches_total(kPlans, std::vector<int>(shape.objects, 0));
        std::vector<std::vector<int>> chain_total(kPlans, std::vector<int>(shape.chains, 0));
        std::vector<std::vector<int>> group_first(kPlans, std::vector<int>(groups, -1));
        for (int n = 0; n < kPlans; ++n)
          for (int k = 0; k < shape.tasks; ++k) {
            std::array<int, 4> o = f[n].p.objects[k];
            std::sort(o.begin(), o.end());
            for (int m = 0; m < 4; ++m)
              if (o[m] >= 0 && (m == 0 || o[m] != o[m - 1])) ++touches_total[n][o[m]];
            ++chain_total[n][f[n].p.chain[k]];
            int& first = group_first[n][group_of(f[n].p.chain[k])];
            if (first < 0) first = k;
          }
        auto work_of = [&](int n) {
          return [&, n](int worker, int k, bool was_prepared) {
            if (was_prepared ? prepared[n][k] != 1 : prepared[n][k] != 0) ++unprepared[worker];
            if (!was_prepared) ++prepared[n][k];
            ++runs[n][k];
            const int id = n * shape.tasks + k;
            if (n > 0) {
              for (int o : f[n].reads[k])
                if (o >= 0 && touches_done[n - 1][o] != touches_total[n - 1][o]) ++early_reads[worker];
              const int g = group_of(f[n].p.chain[k]);
              if (group_first[n][g] == k)
                for (int c = 2 * g; c < std::min(2 * g + 2, shape.chains); ++c)
                  if (chain_done[n - 1][c] != chain_total[n - 1][c]) ++early_groups[worker];
            }
            by_chain[f[n].p.chain[k]].push_back(id);
            std::array<int, 4> o = f[n].p.objects[k];
            std::sort(o.begin(), o.end());
            for (int m = 0; m < 4; ++m)
              if (o[m] >= 0 && (m == 0 || o[m] != o[m - 1])) {
                by_object[o[m]].push_back(id);
                ++touches_done[n][o[m]];
              }
            ++chain_done[n][f[n].p.chain[k]];
          };
        };
        auto prepare_of = [&](int n) { return [&, n](int, int k) { ++prepared[n][k]; }; };
        std::function<void(int, int, bool)> works[kPlans] = {work_of(0), work_of(1), work_of(2)};
        std::function<void(int, int)> prepares[kPlans] = {prepare_of(0), prepare_of(1), prepare_of(2)};
        plan(0);
        plan(1);
        for (int n = 0; n < kPlans; ++n) {
          // The plan after next is planned beside the run, as the planner does.
          std::thread planner([&, n] {
            if (n + 2 < kPlans) plan(n + 2);
          });
          if (passes_next && n + 1 < kPlans)
            schedules[n].run(pool, works[n], prepares[n], schedules[n + 1], works[n + 1]);
          else
            schedules[n].run(pool, works[n], prepares[n]);
          planner.join();
        }
        // The order of one thread through the three plans.
        Planned all;
        for (int n = 0; n < kPlans; ++n) {
          all.chain.insert(all.chain.end(), f[n].p.chain.begin(), f[n].p.chain.end());
          all.objects.insert(all.objects.end(), f[n].p.objects.begin(), f[n].p.objects.end());
        }
        const Shape whole{shape.name, kPlans * shape.tasks, shape.chains, shape.objects, shape.skewed};
        expect_order(all, whole, by_object, by_chain);
        for (int n = 0; n < kPlans; ++n) {
          EXPECT_EQ(std::count(runs[n].begin(), runs[n].end(), 1), shape.tasks) << "plan " << n;
          EXPECT_EQ(std::count(prepared[n].begin(), prepared[n].end(), 1), shape.tasks) << "plan " << n;
        }
        for (int w = 0; w < workers; ++w) {
          EXPECT_EQ(early_reads[w], 0) << "worker " << w;
          EXPECT_EQ(early_groups[w], 0) << "worker " << w;
          EXPECT_EQ(unprepared[w], 0) << "worker " << w;
        }
      }
    }
  }
}
