// The candidates a sampled link prediction ranks against: distinct, uniform, and of their seeds alone.
#include <gtest/gtest.h>

#include <vector>

#include "eval/link_prediction.h"

using namespace kgsparse;

namespace {

TEST(SampledCandidates, DistinctUniformAndTheirSeedsAlone) {
  const int entities = 50;
  std::vector<long> drawn(entities, 0);
  for (long query = 0; query < 2000; ++query) {
    const int truth = static_cast<int>(query % entities);
    std::vector<int> c = sampled_candidates(entities, 10, 7, query, 1, truth);
    ASSERT_EQ(c.size(), 10u);
    for (std::size_t n = 0; n < c.size(); ++n) {
      ASSERT_NE(c[n], truth);
      ASSERT_TRUE(c[n] >= 0 && c[n] < entities);
      if (n > 0) {
        ASSERT_LT(c[n - 1], c[n]);  // increasing, so distinct
      }
      ++drawn[c[n]];
    }
    EXPECT_EQ(sampled_candidates(entities, 10, 7, query, 1, truth), c);
  }
  // Each entity about 2000 * 10 / 49 = 408 times.
  for (int e = 0; e < entities; ++e) EXPECT_NEAR(drawn[e], 408, 100) << e;
  EXPECT_NE(sampled_candidates(entities, 10, 7, 0, 0, 3), sampled_candidates(entities, 10, 7, 0, 1, 3));
  EXPECT_NE(sampled_candidates(entities, 10, 7, 0, 0, 3), sampled_candidates(entities, 10, 8, 0, 0, 3));
}

}  // namespace
