// The threads of a batch: every worker runs each job once, jobs follow one
// another, and the background task runs beside the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "util/worker_pool.h"

using namespace kgsparse;

namespace {

TEST(WorkerPool, EveryWorkerRunsEveryJobOnce) {
  for (int threads : {1, 2, 5}) {
    // Spinning between jobs or not, and with gaps longer than the spin.
    WorkerPool pool(threads, threads == 5 ? 300 : 0);
    ASSERT_EQ(pool.size(), threads);
    std::vector<int> runs(threads, 0);
    std::atomic<int> total{0};
    for (int job = 0; job < 200; ++job) {
      if (job % 50 == 49) std::this_thread::sleep_for(std::chrono::microseconds(800));
      pool.run([&](int worker) {
        ++runs[worker];  // each worker writes only its own entry
        total.fetch_add(1);
      });
    }
    EXPECT_EQ(total.load(), 200 * threads);
    for (int w = 0; w < threads; ++w) EXPECT_EQ(runs[w], 200) << w;
  }
}

// Worker 0 waits inside the job for what worker 1 writes in the same job:
// a pool that ran a job's workers one after the other would never end it.
TEST(WorkerPool, TheWorkersOfAJobRunSideBySide) {
  WorkerPool pool(2);
  std::atomic<std::uint32_t> flag{0};
  int value = 0;
  for (std::uint32_t round = 1; round <= 50; ++round)
    pool.run([&](int worker) {
      if (worker == 1) {
        value = static_cast<int>(round);
        flag.store(round, std::memory_order_release);
      } else {
        for (int spins = 0; flag.load(std::memory_order_acquire) != round; ++spins) pause_or_yield(spins);
        EXPECT_EQ(value, static_cast<int>(round));
      }
    });
}

// Sleeping or spinning, on either side: tasks that end at once or after
// the caller's spin, and gaps before a task longer than the thread's.
TEST(BackgroundTask, RunsBesideTheCallerAndWaits) {
  for (int spin : {0, 300}) {
    SCOPED_TRACE(testing::Message() << "spin " << spin << " us");
    BackgroundTask task(spin);
    std::vector<int> drawn;
    for (int n = 0; n < 20; ++n) {
      if (n % 5 == 4) std::this_thread::sleep_for(std::chrono::microseconds(2 * spin + 200));
      task.start([&, n] {
        if (n % 3 == 2) std::this_thread::sleep_for(std::chrono::microseconds(2 * spin + 200));
        drawn.push_back(n);
      });
      task.wait();
    }
    ASSERT_EQ(drawn.size(), 20u);
    for (int n = 0; n < 20; ++n) EXPECT_EQ(drawn[n], n);
  }
}

}  // namespace
