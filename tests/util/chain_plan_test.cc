// The plan of a schedule: its chains by length, each task's next task on
// its chain, and the objects whose last task a task is.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "util/chain_plan.h"

using namespace kgsparse;

namespace {

TEST(ChainPlan, NamesChainsAndObjects) {
  ChainPlan plan;
  // Chain 2 holds three tasks, chains 0 and 1 one each: the longest first, then by id.
  const std::vector<int> chain = {1, 2, 2, 0, 2};
  const std::vector<std::array<int, 4>> objects = {
      {{4, -1, -1, -1}}, {{7, 4, 4, -1}}, {{-1, -1, -1, -1}}, {{7, 9, -1, -1}}, {{9, 4, -1, 1}}};
  plan.plan(
      5, 3, 10, [&](int k) { return chain[k]; }, [&](int k) { return objects[k]; });
  EXPECT_EQ(plan.chains(), (std::vector<int>{2, 0, 1}));
  // Object 7 ends with task 3; 9, 4 and 1 end with task 4.
  const std::vector<unsigned> last = {0, 0, 0, 0b0001, 0b1011};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(plan.last_touches(k), last[k]) << "task " << k;
  EXPECT_EQ(plan.chain_next(1), 2);
  EXPECT_EQ(plan.chain_next(2), 4);
  EXPECT_EQ(plan.chain_next(4), -1);
  EXPECT_EQ(plan.chain_next(0), -1);
}

}  // namespace
