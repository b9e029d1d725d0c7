// The partitions of partitioned training, its buckets, the rounds of an
// epoch and each bucket's generator seed (docs/partitions.md): fixed by the
// entity count, the partition count and the run's seed alone.
#pragma once

#include <cstdint>
#include <vector>

namespace kgsparse {

// The entities 0 .. entities - 1 in parts contiguous ranges whose sizes
// differ by at most one.
class Partitioning {
 public:
  Partitioning(int entities, int parts);
  int parts() const { return parts_; }
  int entities() const { return entities_; }
  // The first id of partition p; first(parts()) is the entity count.
  int first(int p) const;
  int size(int p) const { return first(p + 1) - first(p); }
  // The partition that holds entity e.
  int of(int e) const;

 private:
  int entities_;
  int parts_;
};

// The triples whose head lies in partition head and tail in partition tail.
struct Bucket {
  int head;
  int tail;
  bool operator==(const Bucket&) const = default;
};

// The rounds of an epoch: every bucket once, no two buckets of a round on a
// common partition, the buckets of a round in (head, tail) order.
std::vector<std::vector<Bucket>> bucket_rounds(int parts);

// The process of each of a round's buckets, from their triple counts: the
// largest first, each to the process with the fewest triples so far (the
// lowest on a tie), a bucket of no samples to none (-1).
std::vector<int> bucket_owners(const std::vector<long long>& samples, int processes);

// The seed with which bucket (head, tail) of epoch reseeds the generator.
unsigned int bucket_seed(unsigned int run_seed, int epoch, Bucket b);

}  // namespace kgsparse
