// The working files of a partitioned run (docs/partitions.md): the training
// triples by bucket in one file, and each partition's entity rows in a file
// of its own, binary, in the machine's byte order. A bucket reads its
// triples and its partitions' rows, and writes the rows back after it has
// trained; every file is replaced whole through the atomic writer.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "util/partition_schedule.h"

namespace kgsparse {

// One triple as the bucket file holds it.
struct BucketTriple {
  int head;
  int relation;
  int tail;
  bool operator==(const BucketTriple&) const = default;
};

class PartitionStore {
 public:
  // The files in folder (made if missing) for the given partitions, relation
  // count and vector size.
  PartitionStore(std::string folder, Partitioning partitioning, int relations, int size);

  const Partitioning& partitioning() const { return partitioning_; }
  const std::string& folder() const { return folder_; }
  std::string buckets_path() const;
  std::string partition_path(int p) const;

  // Writes the bucket file from the training triples, the three lists in
  // file order: each bucket's triples keep that order.
  void write_buckets(std::span<const int> heads, std::span<const int> relations, std::span<const int> tails);
  // Reads the bucket file's header and where each bucket begins; throws
  // Error naming the file when it is not one of these partitions.
  void open_buckets();
  // The triple count of bucket b (after write_buckets or open_buckets).
  std::int64_t bucket_triples(Bucket b) const;
  // Bucket b's triples, global ids, in file order.
  std::vector<BucketTriple> read_bucket(Bucket b) const;

  // Writes partition p's rows: size(p) rows of the vector size each.
  void write_partition(int p, std::span<const double> rows) const;
  // Reads partition p's rows into rows (size(p) rows of the vector size).
  void read_partition(int p, std::span<double> rows) const;

 private:
  std::string folder_;
  Partitioning partitioning_;
  int relations_;
  int size_;
  std::vector<std::int64_t> begins_;  // P x P + 1 triple indices
};

}  // namespace kgsparse
