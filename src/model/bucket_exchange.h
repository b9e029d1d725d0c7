// The form in which a bucket's result travels between processes and stands
// in its result file. A bucket's result, as the round combines it, is its
// loss, the count and ids of its relations, and per relation its vector and
// its head and tail matrices whole. No step or constraint changes a matrix
// entry that the relation's pattern does not list, so those entries still
// hold the round's start values: the travelling form carries only the
// listed ones, and the receiver fills in the others from the start.
#pragma once

#include <cstddef>
#include <vector>

#include "loading/globals.h"
#include "model/tables.h"

namespace kgsparse {

class BucketExchange {
 public:
  BucketExchange() = default;
  // For the relations of the two pattern tables (head side, tail side), of
  // matrices entity_dim x relation_dim.
  BucketExchange(const PatternTable& head, const PatternTable& tail, int entity_dim, int relation_dim);

  // The travelling form of a whole result.
  std::vector<double> pack(const std::vector<double>& whole) const;
  // The whole result of a travelling one, the unlisted entries taken from
  // the round's start matrices.
  std::vector<double> unpack(const std::vector<double>& packed, const MatrixTable& start_h,
                             const MatrixTable& start_t) const;

  // The values a relation takes in the travelling form (its vector and
  // listed entries), and in the whole one.
  std::size_t packed_values(int r) const { return relation_dim_ + head_[r].size() + tail_[r].size(); }
  std::size_t whole_values() const { return relation_dim_ + 2 * matrix_; }

 private:
  std::size_t relation_dim_ = 0;
  std::size_t matrix_ = 0;
  // Per relation: the positions of its listed entries within a matrix, in
  // increasing order, each once.
  std::vector<std::vector<std::size_t>> head_;
  std::vector<std::vector<std::size_t>> tail_;
};

}  // namespace kgsparse
