/*
 * Shrinks a bucket's result to the matrix entries its relations' patterns list, and rebuilds the
 * whole from the round's start matrices. The constructor turns both pattern tables into sorted
 * positions, and pack and unpack walk these same lists in the same order, so no positions travel
 * with the values. Both sides must therefore be built from the same patterns and dimensions.
 * Lengths and relation ids are checked before they are used as offsets or indices.
 */
#include "model/bucket_exchange.h"

#include <algorithm>

#include "util/error.h"

namespace kgsparse {

namespace {

// Row i of a pattern lists the entity components k of entries [k][i];
// listings outside the matrix (rows of relations never trained may hold
// anything) are left out, as training leaves them.
std::vector<std::size_t> listed_positions(const std::vector<std::vector<int>>& rows, int entity_dim,
                                          int relation_dim) {
  // An entry's position is its row-major offset, k * relation_dim + i. With a relation_dim of 2,
  // component k = 2 listed in row i = 1 gives position 5.
  std::vector<std::size_t> positions;
  for (int i = 0; i < relation_dim && i < static_cast<int>(rows.size()); ++i)
    for (int k : rows[i])
      if (k >= 0 && k < entity_dim) positions.push_back(static_cast<std::size_t>(k) * relation_dim + i);
  std::sort(positions.begin(), positions.end());
  // A component listed twice in a row must yield one position, since the list's size is also the
  // number of values that packed_values counts for the relation.
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  return positions;
}

// The loss, the relation count and the ids: the head both forms share.
// Every id is checked before any value behind the head is read.
std::size_t head_length(const std::vector<double>& result, std::size_t relations) {
  if (result.size() < 2) throw Error("a bucket's result without its loss and relation count");
  const double count = result[1];
  // Written as a negated >= so that a NaN, for which comparisons are false, is refused too. The
  // upper bound keeps the ids inside the result before the loop below reads them.
  if (!(count >= 0) || count > static_cast<double>(result.size() - 2))
    throw Error("a bucket's result with a relation count its length cannot hold");
  const std::size_t ids = 2 + static_cast<std::size_t>(count);
  // The ids travel as doubles: the comparison with the truncated value turns away a fraction such
  // as 1.5, which would otherwise index relation 1.
  for (std::size_t n = 2; n < ids; ++n)
    if (!(result[n] >= 0) || result[n] >= static_cast<double>(relations) ||
        result[n] != static_cast<double>(static_cast<std::size_t>(result[n])))
      throw Error("a bucket's result naming a relation that is not there");
  return ids;
}

}  // namespace

BucketExchange::BucketExchange(const PatternTable& head, const PatternTable& tail, int entity_dim, int relation_dim)
    : relation_dim_(static_cast<std::size_t>(relation_dim)),
      matrix_(static_cast<std::size_t>(entity_dim) * relation_dim) {
  for (const auto& rows : head) head_.push_back(listed_positions(rows, entity_dim, relation_dim));
  for (const auto& rows : tail) tail_.push_back(listed_positions(rows, entity_dim, relation_dim));
}

std::vector<double> BucketExchange::pack(const std::vector<double>& whole) const {
  const std::size_t ids = head_length(whole, head_.size());
  // With matrices of 3 x 2, a relation takes 2 + 2 * 6 = 14 values, so a result with 2 relations
  // must hold 4 + 28 = 32.
  if (whole.size() != ids + (ids - 2) * whole_values())
    throw Error("a bucket's result of another length than its relations'");
  std::vector<double> packed(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(ids));
  const double* values = whole.data() + ids;
  for (std::size_t n = 2; n < ids; ++n) {
    const int r = static_cast<int>(whole[n]);
    packed.insert(packed.end(), values, values + relation_dim_);
    values += relation_dim_;
    // Head matrix before tail matrix, the order unpack reads them in. The pointer moves on by the
    // full matrix whatever was listed, so that it meets the next block.
    for (const auto* listed : {&head_[r], &tail_[r]}) {
      for (std::size_t at : *listed) packed.push_back(values[at]);
      values += matrix_;
    }
  }
  return packed;
}

std::vector<double> BucketExchange::unpack(const std::vector<double>& packed, const MatrixTable& start_h,
                                           const MatrixTable& start_t) const {
  const std::size_t ids = head_length(packed, head_.size());
  // Relations differ in length here, so the total is summed from the ids. A relation_dim of 2 with
  // 2 head and 1 tail positions takes 5 values.
  std::size_t expected = ids;
  for (std::size_t n = 2; n < ids; ++n) expected += packed_values(static_cast<int>(packed[n]));
  if (packed.size() != expected) throw Error("a bucket's result of another length than its relations'");
  std::vector<double> whole(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(ids));
  whole.reserve(ids + (ids - 2) * whole_values());
  const double* values = packed.data() + ids;
  for (std::size_t n = 2; n < ids; ++n) {
    const int r = static_cast<int>(packed[n]);
    whole.insert(whole.end(), values, values + relation_dim_);
    values += relation_dim_;
    for (const auto& [listed, start] : {std::pair(&head_[r], &start_h), std::pair(&tail_[r], &start_t)}) {
      const double* from = (*start)[r][0];
      const std::size_t at = whole.size();
      // The start matrix goes in whole and the listed entries are then overwritten in place. Thus
      // an unlisted entry keeps its start value, and values advances by the listed entries alone.
      whole.insert(whole.end(), from, from + matrix_);
      for (std::size_t position : *listed) whole[at + position] = *values++;
    }
  }
  return whole;
}

}  // namespace kgsparse
