#include "util/cores.h"

#include <gtest/gtest.h>
#include <sched.h>

using namespace kgsparse;

namespace {

// A process narrowed to some cores (taskset, a container's limit) counts
// those only, and the trainer's default leaves the drawer and the planner
// theirs among them.
TEST(Cores, CountTheCoresThisProcessMayRunOn) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
  const int all = CPU_COUNT(&before);
  EXPECT_EQ(available_cores(), all);

  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  const int narrowed = available_cores();
  const int threads = default_training_threads();
  ASSERT_EQ(sched_setaffinity(0, sizeof(before), &before), 0);
  EXPECT_EQ(narrowed, 1);
  EXPECT_EQ(threads, 1);
}

}  // namespace
