#include "model/partition_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "support/fixture.h"
#include "util/error.h"

using namespace kgsparse;

namespace {

// Ten entities in three partitions (0-2, 3-5, 6-9), triples of every bucket
// mixed in the file, some repeated.
struct Triples {
  std::vector<int> heads{0, 9, 3, 1, 6, 2, 9, 4, 0, 7, 5, 9};
  std::vector<int> relations{0, 1, 2, 0, 1, 1, 1, 0, 0, 2, 2, 1};
  std::vector<int> tails{1, 0, 8, 5, 6, 2, 0, 3, 4, 9, 1, 0};
};

TEST(PartitionStore, BucketsHoldTheirTriplesInFileOrder) {
  TempDir dir;
  const Partitioning parts(10, 3);
  const Triples t;
  PartitionStore store(dir.path() + "/parts", parts, 3, 4);
  store.write_buckets(t.heads, t.relations, t.tails);
  // Read back by another store of the same run, as a later process would.
  PartitionStore again(dir.path() + "/parts", parts, 3, 4);
  again.open_buckets();
  std::int64_t total = 0;
  for (int p = 0; p < 3; ++p)
    for (int q = 0; q < 3; ++q) {
      std::vector<BucketTriple> expected;
      for (std::size_t i = 0; i < t.heads.size(); ++i)
        if (parts.of(t.heads[i]) == p && parts.of(t.tails[i]) == q)
          expected.push_back({t.heads[i], t.relations[i], t.tails[i]});
      EXPECT_EQ(again.read_bucket({p, q}), expected) << "bucket " << p << ", " << q;
      EXPECT_EQ(again.bucket_triples({p, q}), static_cast<std::int64_t>(expected.size()));
      total += again.bucket_triples({p, q});
    }
  EXPECT_EQ(total, 12);
  EXPECT_EQ(again.read_bucket({2, 0}), (std::vector<BucketTriple>{{9, 1, 0}, {9, 1, 0}, {9, 1, 0}}));
}

TEST(PartitionStore, PartitionRowsComeBackBitForBit) {
  TempDir dir;
  const Partitioning parts(10, 3);
  PartitionStore store(dir.path() + "/parts", parts, 3, 2);
  std::vector<double> rows = {0.1, -0.0, 1e-300, -2.5, 1.0 / 3, 7.0, 0.0, -1e-17};  // partition 2: four rows
  store.write_partition(2, rows);
  std::vector<double> back(8, 99.0);
  store.read_partition(2, back);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(back[i], rows[i]) << i;
    EXPECT_EQ(std::signbit(back[i]), std::signbit(rows[i])) << i;
  }
  // A second write replaces the rows whole.
  rows[3] = 4.0;
  store.write_partition(2, rows);
  store.read_partition(2, back);
  EXPECT_EQ(back[3], 4.0);
}

// A file of another run, a short file and a missing one are errors that
// name the file, never rows of the wrong partition.
TEST(PartitionStore, RefusesFilesOfOtherPartitionsAndShortFiles) {
  TempDir dir;
  const Triples t;
  PartitionStore four(dir.path() + "/parts", Partitioning(10, 4), 3, 2);
  four.write_buckets(t.heads, t.relations, t.tails);
  four.write_partition(1, std::vector<double>(6, 0.5));

  PartitionStore three(dir.path() + "/parts", Partitioning(10, 3), 3, 2);
  EXPECT_THROW(three.open_buckets(), Error);
  std::vector<double> rows(6);
  EXPECT_THROW(three.read_partition(1, rows), Error);  // partition 1 of three holds 3 rows too, from id 3
  PartitionStore wider(dir.path() + "/parts", Partitioning(10, 4), 3, 3);
  std::vector<double> wide(9);
  EXPECT_THROW(wider.read_partition(1, wide), Error);
  EXPECT_THROW(four.read_partition(0, rows), Error);  // never written

  const std::string path = four.partition_path(1);
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 8);
  try {
    four.read_partition(1, rows);
    FAIL() << "a short partition file was read";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
  std::ofstream(four.buckets_path()) << "not a bucket file";
  EXPECT_THROW(four.open_buckets(), Error);
}

}  // namespace
