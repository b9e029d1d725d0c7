// The working files of a partitioned run (docs/partitions.md): the training
// triples by bucket in one file, and each partition's entity rows in a file
// of its own, binary, in the machine's byte order. A bucket reads its
// triples and its partitions' rows, and writes the rows back after it has
// trained; every file is replaced whole through the atomic writer. A bucket
// that has trained leaves its result (its loss and relations) in a file of
// its own once its rows are written, and then drops its partitions' rows of
// before: so the store holds one generation of every partition, and a
// second only of those that buckets train at that moment.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/tables.h"
#include "util/partition_schedule.h"

namespace kgsparse {

// One triple as the bucket file holds it.
struct BucketTriple {
  int head;
  int relation;
  int tail;
  bool operator==(const BucketTriple&) const = default;
};

// What a committed round leaves beside the partitions' rows: the settings
// that decide the run's bytes, where the run stands, and the relations'
// tables after the round.
struct RoundRecord {
  std::int32_t size = 0;
  std::int32_t method = 0;
  std::int32_t batches = 0;
  std::int32_t save_every = 0;
  std::uint32_t seed = 0;
  double rate = 0;
  double margin = 0;
  std::uint64_t inputs = 0;               // fingerprint of the input files, 0 when not taken
  std::int64_t rounds_done = 0;           // over the whole run, all epochs' rounds counted
  double epoch_loss = 0;                  // of the epoch's rounds done so far
  std::uint64_t random_values = 0;        // taken from the generator (one partition: its one sequence)
  std::vector<std::int64_t> generations;  // per partition: the rounds done when its rows were written
  VectorTable relation2vec;
  MatrixTable A_h;
  MatrixTable A_t;
};

class PartitionStore {
 public:
  // The files in folder (made if missing) for the given partitions, relation
  // count and vector size.
  PartitionStore(std::string folder, Partitioning partitioning, int relations, int size);

  const Partitioning& partitioning() const { return partitioning_; }
  const std::string& folder() const { return folder_; }
  std::string buckets_path() const;
  std::string partition_path(int p, std::int64_t g) const;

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

  // Writes partition p's rows (size(p) rows of the vector size each) as
  // generation g: the rounds done when they were written.
  void write_partition(int p, std::int64_t g, std::span<const double> rows) const;
  // Reads generation g of partition p's rows into rows.
  void read_partition(int p, std::int64_t g, std::span<double> rows) const;
  // Removes the files of partition p older than generation keep[p], and
  // with newer_too every other file but generation keep[p] (the files of an
  // uncommitted round, and temporary ones: only when no process writes).
  void remove_partitions(const std::vector<std::int64_t>& keep, bool newer_too) const;

  // Removes generation g of partition p (no error when it is gone).
  void remove_partition(int p, std::int64_t g) const;

  // The result of bucket b in the round that starts after `round` rounds
  // (counted over the run): written once the bucket's rows are, read back
  // by a continue that finds the bucket done. read_bucket_result gives an
  // empty list when the bucket left none.
  std::string bucket_result_path(std::int64_t round, Bucket b) const;
  void write_bucket_result(std::int64_t round, Bucket b, std::span<const double> result) const;
  std::vector<double> read_bucket_result(std::int64_t round, Bucket b) const;
  // Removes the results of the rounds before `round` (all committed), and
  // with temporary_too the temporary files of results (only when no process
  // writes).
  void remove_bucket_results(std::int64_t round, bool temporary_too) const;

  // The record of the last committed round: written whole over the one
  // before, read back on a continue; read_record throws Error naming the
  // file when it is missing or of another shape.
  std::string record_path() const;
  void write_record(const RoundRecord& record) const;
  RoundRecord read_record() const;

 private:
  std::string folder_;
  Partitioning partitioning_;
  int relations_;
  int size_;
  std::vector<std::int64_t> begins_;  // P x P + 1 triple indices
};

}  // namespace kgsparse
