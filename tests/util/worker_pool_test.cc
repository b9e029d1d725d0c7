// The threads of a batch: every worker runs each job once, jobs follow one
// another, and the background task runs beside the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "util/worker_pool.h"

namespace {

TEST(WorkerPool, EveryWorkerRunsEveryJobOnce) {
  for (int threads : {1, 2, 5}) {
    WorkerPool pool(threads);
    ASSERT_EQ(pool.size(), threads);
    std::vector<int> runs(threads, 0);
    std::atomic<int> total{0};
    for (int job = 0; job < 200; ++job)
      pool.run([&](int worker) {
        ++runs[worker];  // each worker writes only its own entry
        total.fetch_add(1);
      });
    EXPECT_EQ(total.load(), 200 * threads);
    for (int w = 0; w < threads; ++w) EXPECT_EQ(runs[w], 200) << w;
  }
}

TEST(WorkerPool, WaitForSeesWhatAnotherWorkerWroteBefore) {
  WorkerPool pool(2);
  std::atomic<std::uint32_t> flag{0};
  int value = 0;
  for (std::uint32_t round = 1; round <= 50; ++round)
    pool.run([&](int worker) {
      if (worker == 1) {
        value = static_cast<int>(round);
        flag.store(round, std::memory_order_release);
      } else {
        wait_for(flag, round);
        EXPECT_EQ(value, static_cast<int>(round));
      }
    });
}

TEST(BackgroundTask, RunsBesideTheCallerAndWaits) {
  BackgroundTask task;
  std::vector<int> drawn;
  for (int n = 0; n < 20; ++n) {
    task.start([&, n] { drawn.push_back(n); });
    task.wait();
  }
  ASSERT_EQ(drawn.size(), 20u);
  for (int n = 0; n < 20; ++n) EXPECT_EQ(drawn[n], n);
}

}  // namespace
