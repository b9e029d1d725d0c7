#include "util/partition_schedule.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "util/error.h"

using namespace kgsparse;

namespace {

TEST(Partitioning, ContiguousRangesOfNearlyEqualSize) {
  struct Case {
    int entities, parts;
  };
  const Case cases[] = {{10, 1}, {10, 3}, {10, 10}, {7, 4}, {1000003, 8}, {5, 2}, {2147483647, 64}};
  for (const Case& c : cases) {
    const Partitioning parts(c.entities, c.parts);
    EXPECT_EQ(parts.first(0), 0);
    EXPECT_EQ(parts.first(c.parts), c.entities);
    const int low = c.entities / c.parts;
    for (int p = 0; p < c.parts; ++p) {
      EXPECT_GE(parts.size(p), low) << c.entities << " in " << c.parts;
      EXPECT_LE(parts.size(p), low + 1) << c.entities << " in " << c.parts;
    }
  }
}

TEST(Partitioning, EveryEntityInTheRangeThatHoldsIt) {
  for (auto [entities, count] : {std::pair{10, 3}, {7, 4}, {1, 1}, {100, 7}, {64, 64}, {999, 16}}) {
    const Partitioning parts(entities, count);
    for (int e = 0; e < entities; ++e) {
      const int p = parts.of(e);
      ASSERT_LE(parts.first(p), e) << e << " of " << entities << " in " << count;
      ASSERT_LT(e, parts.first(p + 1)) << e << " of " << entities << " in " << count;
    }
  }
  // The ends of a range of a large graph, where the product of id and
  // count passes 32 bits.
  const Partitioning large(2147483647, 64);
  for (int p = 0; p < 64; ++p) {
    EXPECT_EQ(large.of(large.first(p)), p);
    EXPECT_EQ(large.of(large.first(p + 1) - 1), p);
  }
}

TEST(Partitioning, RefusesFewerThanOnePartition) { EXPECT_THROW(Partitioning(10, 0), Error); }

// Every bucket once per epoch, no partition twice in a round, the buckets of
// a round in (head, tail) order, and as few rounds as the pairs allow.
TEST(BucketRounds, EveryBucketOnceAndNoSharedPartitionInARound) {
  for (int parts = 1; parts <= 17; ++parts) {
    const auto rounds = bucket_rounds(parts);
    std::set<std::pair<int, int>> seen;
    for (const std::vector<Bucket>& round : rounds) {
      ASSERT_FALSE(round.empty()) << parts;
      std::set<int> used;
      for (std::size_t n = 0; n < round.size(); ++n) {
        const Bucket b = round[n];
        ASSERT_TRUE(b.head >= 0 && b.head < parts && b.tail >= 0 && b.tail < parts) << parts;
        EXPECT_TRUE(seen.insert({b.head, b.tail}).second) << parts << ": (" << b.head << ", " << b.tail << ") twice";
        EXPECT_TRUE(used.insert(b.head).second) << parts << ": partition " << b.head << " twice in a round";
        if (b.tail != b.head) {
          EXPECT_TRUE(used.insert(b.tail).second) << parts << ": partition " << b.tail << " twice in a round";
        }
        if (n > 0) {
          const Bucket a = round[n - 1];
          EXPECT_TRUE(a.head < b.head || (a.head == b.head && a.tail < b.tail)) << parts;
        }
      }
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(parts * parts)) << parts;
    const std::size_t expected = parts == 1 ? 1 : parts % 2 == 0 ? 2 * parts - 1 : 2 * parts;
    EXPECT_EQ(rounds.size(), expected) << parts;
  }
}

// The rounds decide a partitioned run's bytes: they stay as they are.
TEST(BucketRounds, FixedByTheCountAlone) {
  const std::vector<std::vector<Bucket>> four = {
      {{0, 3}, {1, 2}},
      {{0, 2}, {1, 3}},
      {{0, 1}, {2, 3}},
      {{2, 1}, {3, 0}},
      {{2, 0}, {3, 1}},
      {{1, 0}, {3, 2}},
      {{0, 0}, {1, 1}, {2, 2}, {3, 3}},
  };
  EXPECT_EQ(bucket_rounds(4), four);
  EXPECT_EQ(bucket_rounds(1), (std::vector<std::vector<Bucket>>{{{0, 0}}}));
  EXPECT_EQ(bucket_rounds(9), bucket_rounds(9));
  EXPECT_THROW(bucket_rounds(0), Error);
}

// Buckets and epochs of a run draw from seeds of their own; the same run,
// epoch and bucket always the same one.
TEST(BucketSeed, OnePerRunEpochAndBucket) {
  std::set<unsigned int> seeds;
  int made = 0;
  for (unsigned int run : {0u, 1u, 4294967295u})
    for (int epoch = 0; epoch < 20; ++epoch)
      for (int head = 0; head < 8; ++head)
        for (int tail = 0; tail < 8; ++tail) {
          seeds.insert(bucket_seed(run, epoch, {head, tail}));
          ++made;
        }
  EXPECT_EQ(seeds.size(), static_cast<std::size_t>(made));
  EXPECT_EQ(bucket_seed(5, 3, {1, 2}), bucket_seed(5, 3, {1, 2}));
  EXPECT_NE(bucket_seed(5, 3, {1, 2}), bucket_seed(5, 3, {2, 1}));
}

}  // namespace
