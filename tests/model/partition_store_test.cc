#include "model/partition_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <tuple>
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

TEST(PartitionStore, PartitionRowsComeBackBitForBitByGeneration) {
  TempDir dir;
  const Partitioning parts(10, 3);
  PartitionStore store(dir.path() + "/parts", parts, 3, 2);
  std::vector<double> rows = {0.1, -0.0, 1e-300, -2.5, 1.0 / 3, 7.0, 0.0, -1e-17};  // partition 2: four rows
  store.write_partition(2, 0, rows);
  std::vector<double> back(8, 99.0);
  store.read_partition(2, 0, back);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(back[i], rows[i]) << i;
    EXPECT_EQ(std::signbit(back[i]), std::signbit(rows[i])) << i;
  }
  // A later generation stands beside the one before.
  std::vector<double> later = rows;
  later[3] = 4.0;
  store.write_partition(2, 5, later);
  store.read_partition(2, 5, back);
  EXPECT_EQ(back[3], 4.0);
  store.read_partition(2, 0, back);
  EXPECT_EQ(back[3], -2.5);
}

// After a commit the files older than the record's go; on a continue, also
// what an uncommitted round wrote and the temporary files of killed writers.
TEST(PartitionStore, RemovesSupersededAndUncommittedFiles) {
  TempDir dir;
  PartitionStore store(dir.path() + "/parts", Partitioning(4, 2), 1, 1);
  for (int p = 0; p < 2; ++p)
    for (int g : {0, 3, 4, 6}) store.write_partition(p, g, std::vector<double>(2, g));
  dir.write("parts/entities.1.7.tmp.123.0", "half a file");
  dir.write("parts/round", "the record stays");
  store.remove_partitions({3, 4}, false);
  EXPECT_EQ(dir.list("parts"), (std::vector<std::string>{"entities.0.3", "entities.0.4", "entities.0.6", "entities.1.4",
                                                         "entities.1.6", "entities.1.7.tmp.123.0", "round"}));
  store.remove_partitions({3, 4}, true);
  EXPECT_EQ(dir.list("parts"), (std::vector<std::string>{"entities.0.3", "entities.1.4", "round"}));
}

TEST(PartitionStore, RecordComesBackWhole) {
  TempDir dir;
  PartitionStore store(dir.path() + "/parts", Partitioning(10, 3), 2, 3);
  RoundRecord r;
  r.size = 3;
  r.method = 0;
  r.batches = 7;
  r.save_every = 2;
  r.seed = 4000000000u;
  r.rate = 0.003;
  r.margin = 2;
  r.inputs = 0x123456789abcdefULL;
  r.rounds_done = 11;
  r.epoch_loss = 12.75;
  r.random_values = 1ULL << 40;
  r.generations = {11, 9, 0};
  r.relation2vec.assign(2, 3, -0.5);
  r.relation2vec[1][2] = 1e-310;
  r.A_h.assign_identity(2, 3, 3);
  r.A_t.assign_identity(2, 3, 3);
  r.A_t[1][2][0] = -7;
  store.write_record(r);
  const RoundRecord back = store.read_record();
  EXPECT_EQ(std::tie(back.size, back.method, back.batches, back.save_every, back.seed, back.rate, back.margin,
                     back.inputs, back.rounds_done, back.epoch_loss, back.random_values),
            std::tie(r.size, r.method, r.batches, r.save_every, r.seed, r.rate, r.margin, r.inputs, r.rounds_done,
                     r.epoch_loss, r.random_values));
  EXPECT_EQ(back.generations, r.generations);
  EXPECT_EQ(back.relation2vec, r.relation2vec);
  EXPECT_EQ(back.A_h, r.A_h);
  EXPECT_EQ(back.A_t, r.A_t);
  // A record of another size is no record of this run.
  EXPECT_THROW(PartitionStore(dir.path() + "/parts", Partitioning(10, 3), 2, 4).read_record(), Error);
  // Rounds done below 0, or a partition of a generation no round done made,
  // are no record a run writes (a negative count would start mid-epoch
  // before the first round).
  for (const auto& [rounds, generations] : {std::pair<std::int64_t, std::vector<std::int64_t>>{-3, {0, 0, 0}},
                                            {11, {12, 9, 0}},
                                            {11, {11, -1, 0}}}) {
    r.rounds_done = rounds;
    r.generations = generations;
    store.write_record(r);
    EXPECT_THROW(store.read_record(), Error) << rounds << " rounds, generation " << generations[0];
  }
}

// A bucket's result comes back bit for bit from its round's file; none is
// an empty list; a file of another bucket or round is refused; a commit
// drops the results of the rounds before, a continue their temporary files.
TEST(PartitionStore, BucketResultsComeBackByRoundAndGoAfterTheirRound) {
  TempDir dir;
  PartitionStore store(dir.path() + "/parts", Partitioning(10, 3), 2, 3);
  const std::vector<double> result = {12.5, 1, 1, -0.0, 1e-310, 1.0 / 3};
  store.write_bucket_result(4, {2, 0}, result);
  store.write_bucket_result(5, {1, 1}, {{7.0, 0}});
  const std::vector<double> back = store.read_bucket_result(4, {2, 0});
  ASSERT_EQ(back.size(), result.size());
  for (std::size_t i = 0; i < result.size(); ++i) {
    EXPECT_EQ(back[i], result[i]) << i;
    EXPECT_EQ(std::signbit(back[i]), std::signbit(result[i])) << i;
  }
  EXPECT_TRUE(store.read_bucket_result(4, {0, 2}).empty());
  EXPECT_TRUE(store.read_bucket_result(5, {2, 0}).empty());
  std::filesystem::copy_file(store.bucket_result_path(4, {2, 0}), store.bucket_result_path(6, {2, 0}));
  EXPECT_THROW(store.read_bucket_result(6, {2, 0}), Error);
  std::filesystem::remove(store.bucket_result_path(6, {2, 0}));

  dir.write("parts/result.5.0.1.tmp.99.3", "half a file");
  store.write_partition(0, 5, std::vector<double>(9, 1.0));
  store.remove_bucket_results(5, false);
  EXPECT_EQ(dir.list("parts"), (std::vector<std::string>{"entities.0.5", "result.5.0.1.tmp.99.3", "result.5.1.1"}));
  store.remove_bucket_results(5, true);
  EXPECT_EQ(dir.list("parts"), (std::vector<std::string>{"entities.0.5", "result.5.1.1"}));
  store.remove_partition(0, 5);
  store.remove_partition(0, 5);  // gone already: nothing to do
  EXPECT_EQ(dir.list("parts"), (std::vector<std::string>{"result.5.1.1"}));
}

// A file of another run, a short file and a missing one are errors that
// name the file, never rows of the wrong partition.
TEST(PartitionStore, RefusesFilesOfOtherPartitionsAndShortFiles) {
  TempDir dir;
  const Triples t;
  PartitionStore four(dir.path() + "/parts", Partitioning(10, 4), 3, 2);
  four.write_buckets(t.heads, t.relations, t.tails);
  four.write_partition(1, 0, std::vector<double>(6, 0.5));

  PartitionStore three(dir.path() + "/parts", Partitioning(10, 3), 3, 2);
  EXPECT_THROW(three.open_buckets(), Error);
  std::vector<double> rows(6);
  EXPECT_THROW(three.read_partition(1, 0, rows), Error);  // partition 1 of three holds 3 rows too, from id 3
  PartitionStore wider(dir.path() + "/parts", Partitioning(10, 4), 3, 3);
  std::vector<double> wide(9);
  EXPECT_THROW(wider.read_partition(1, 0, wide), Error);
  EXPECT_THROW(four.read_partition(0, 0, rows), Error);  // never written

  const std::string path = four.partition_path(1, 0);
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 8);
  try {
    four.read_partition(1, 0, rows);
    FAIL() << "a short partition file was read";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
  std::ofstream(four.buckets_path()) << "not a bucket file";
  EXPECT_THROW(four.open_buckets(), Error);
}


// Numbers a file's length cannot hold, and triples outside their bucket,
// are refused as files of another run: never a vast allocation, never an
// entity of another partition handed to a bucket's training.
TEST(PartitionStore, RefusesCountsItsFilesCannotHoldAndTriplesOutsideTheirBucket) {
  TempDir dir;
  const Triples t;
  PartitionStore store(dir.path() + "/parts", Partitioning(10, 3), 3, 2);
  store.write_buckets(t.heads, t.relations, t.tails);
  store.write_bucket_result(4, {2, 0}, {{12.5, 0}});
  const std::string buckets = store.buckets_path();
  const std::string result = store.bucket_result_path(4, {2, 0});
  const auto patch = [](const std::string& path, long at, std::int64_t value, std::size_t bytes) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    f.write(reinterpret_cast<const char*>(&value), static_cast<std::streamsize>(bytes));
  };
  const long offsets = 8 + 3 * 4;
  const long triples = offsets + 10 * 8;
  const struct {
    const char* what;
    std::string path;
    long at;
    std::int64_t value;
    std::size_t bytes;
  } cases[] = {
      {"a result's count beyond its file", result, 8 + 3 * 4 + 8, std::int64_t(1) << 60, 8},
      {"a result's count one beyond its file", result, 8 + 3 * 4 + 8, 3, 8},
      {"the buckets' last offset beyond the file", buckets, offsets + 9 * 8, std::int64_t(1) << 58, 8},
      {"the buckets' last offset short of the file", buckets, offsets + 9 * 8, 11, 8},
      {"a triple's head outside the entities", buckets, triples, 1000, 4},
      {"a triple's head in another partition", buckets, triples, 9, 4},
      {"a triple's relation outside the relations", buckets, triples + 4, -1, 4},
  };
  for (const auto& c : cases) {
    store.write_buckets(t.heads, t.relations, t.tails);
    store.write_bucket_result(4, {2, 0}, {{12.5, 0}});
    patch(c.path, c.at, c.value, c.bytes);
    PartitionStore again(dir.path() + "/parts", Partitioning(10, 3), 3, 2);
    try {
      if (c.path == result) {
        again.read_bucket_result(4, {2, 0});
      } else {
        again.open_buckets();
        for (int p = 0; p < 3; ++p)
          for (int q = 0; q < 3; ++q) again.read_bucket({p, q});
      }
      ADD_FAILURE() << c.what << ": read";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

}  // namespace
