#include "eval/candidate_block.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "common/parallel_for.h"
#include "model/model.h"
#include "util/lanes.h"

namespace kgsparse {

namespace {

constexpr long kBlock = CandidateBlock::kBlock;
constexpr int kGroup = CandidateBlock::kGroup;

LANES_INLINE Lanes absolute(Lanes v) {
  const LaneBits magnitude = {0x7fffffffffffffffLL, 0x7fffffffffffffffLL, 0x7fffffffffffffffLL, 0x7fffffffffffffffLL};
  return reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(v) & magnitude);
}

// One component's term of the distance, as projected_distance takes it:
// (tail - head) - relation, its magnitude or its square.
template <bool Tails, bool L1, class V>
LANES_INLINE V term(V candidate, double fixed, double relation) {
  const V d = Tails ? (candidate - fixed) - relation : (fixed - candidate) - relation;
  if constexpr (!L1) return d * d;
  if constexpr (std::is_same_v<V, double>)
    return std::fabs(d);
  else
    return absolute(d);
}

// The scores a query's candidates are compared with: per query two, each
// with its counts.
struct Thresholds {
  const double* truth;
  Counts* counts;
  const double* other;
  Counts* other_counts;
};

// Adds a candidate group's sums in two lanes to the counts below and equal
// to a score, as lanes of -1 for each that is.
LANES_INLINE void count_lanes(Lanes low, Lanes high, double score, LaneBits& lower, LaneBits& equal) {
  lower -= (low < score) + (high < score);
  equal -= (low == score) + (high == score);
}

LANES_INLINE long lanes_sum(LaneBits v) { return v[0] + v[1] + v[2] + v[3]; }

// Q queries against the block's full groups of eight, the distances summed
// in registers, each in component order from 0.0, then compared with the
// scores; the last, partial group one candidate at a time.
template <int Q, bool Tails, bool L1>
LANES_INLINE void count_queries(const CandidateBlock& block, const double* relation, const double* const* fixed,
                                const Thresholds& t) {
  const int dim = block.dim;
  const long groups = block.count / kGroup;
  LaneBits lower[Q] = {}, equal[Q] = {}, other_lower[Q] = {}, other_equal[Q] = {};
  for (long g = 0; g < groups; ++g) {
    const double* column = block.values.data() + static_cast<std::size_t>(g) * dim * kGroup;
    Lanes low[Q] = {}, high[Q] = {};
    for (int i = 0; i < dim; ++i) {
      const Lanes a = load_lanes(column + i * kGroup), b = load_lanes(column + i * kGroup + 4);
      const double r = relation[i] * 1.0;
      for (int q = 0; q < Q; ++q) {
        low[q] = term<Tails, L1>(a, fixed[q][i], r) + low[q];
        high[q] = term<Tails, L1>(b, fixed[q][i], r) + high[q];
      }
    }
    for (int q = 0; q < Q; ++q) {
      count_lanes(low[q], high[q], t.truth[q], lower[q], equal[q]);
      count_lanes(low[q], high[q], t.other[q], other_lower[q], other_equal[q]);
    }
  }
  for (int q = 0; q < Q; ++q) {
    t.counts[q].lower += lanes_sum(lower[q]);
    t.counts[q].equal += lanes_sum(equal[q]);
    t.other_counts[q].lower += lanes_sum(other_lower[q]);
    t.other_counts[q].equal += lanes_sum(other_equal[q]);
    for (long c = groups * kGroup; c < block.count; ++c) {
      double sum = 0.0;
      for (int i = 0; i < dim; ++i) sum = term<Tails, L1>(block.at(c, i), fixed[q][i], relation[i] * 1.0) + sum;
      t.counts[q].add(sum, t.truth[q], 1);
      t.other_counts[q].add(sum, t.other[q], 1);
    }
  }
}

template <bool Tails, bool L1>
LANES_INLINE void count_side(const CandidateBlock& block, const double* relation, const double* const* fixed,
                             const Thresholds& t, int queries) {
  switch (queries) {
    case 1:
      return count_queries<1, Tails, L1>(block, relation, fixed, t);
    case 2:
      return count_queries<2, Tails, L1>(block, relation, fixed, t);
    case 3:
      return count_queries<3, Tails, L1>(block, relation, fixed, t);
    default:
      return count_queries<4, Tails, L1>(block, relation, fixed, t);
  }
}

}  // namespace

ComponentMajor transpose_entities(const Model& model, long entities, int threads) {
  const int dim = model.size;
  ComponentMajor out;
  out.stride = entities;
  out.values.resize(static_cast<std::size_t>(entities) * dim);
  parallel_for((entities + kBlock - 1) / kBlock, threads, [&](long b) {
    for (long e = b * kBlock; e < std::min<long>((b + 1) * kBlock, entities); ++e) {
      const double* v = model.entity2vec[static_cast<int>(e)].data();
      for (int k = 0; k < dim; ++k) out.values[static_cast<std::size_t>(k) * entities + e] = v[k];
    }
  });
  return out;
}

// Eight candidates at a time, so that their rows come from memory side by
// side and each component's values fill one stretch of the output.
void gather_entities(const Model& model, const int* entities, long count, ComponentMajor& out) {
  const int dim = model.size;
  out.stride = kBlock;
  out.values.resize(static_cast<std::size_t>(dim) * kBlock);
  double* values = out.values.data();
  long c = 0;
  for (; c + kGroup <= count; c += kGroup) {
    const double* v[kGroup];
    for (int j = 0; j < kGroup; ++j) v[j] = model.entity2vec[entities[c + j]].data();
    for (int k = 0; k < dim; ++k)
      for (int j = 0; j < kGroup; ++j) values[static_cast<std::size_t>(k) * kBlock + c + j] = v[j][k];
  }
  for (; c < count; ++c) {
    const double* v = model.entity2vec[entities[c]].data();
    for (int k = 0; k < dim; ++k) values[static_cast<std::size_t>(k) * kBlock + c] = v[k];
  }
}

// Each sum runs along row i in the row's order from 0.0, as Model::project
// takes it, a group of eight entities side by side and the rest one by one.
LANES_FOR_THE_MACHINE
void project_block(const ComponentMajor& vectors, long first, long count, ConstMatrixView matrix,
                   const PatternRows& rows, CandidateBlock& block) {
  const int dim = block.dim;
  const std::size_t stride = static_cast<std::size_t>(vectors.stride), matrix_stride = matrix.stride();
  const double* source = vectors.values.data() + first;
  const long groups = count / kGroup;
  block.first = first;
  block.count = count;
  for (int i = 0; i < dim; ++i) {
    const std::vector<int>& row = rows[i];
    const double* column = matrix.column(i);
    for (long g = 0; g < groups; ++g) {
      Lanes low = {0.0, 0.0, 0.0, 0.0}, high = low;
      for (int k : row) {
        const double a = column[k * matrix_stride];
        const double* e = source + static_cast<std::size_t>(k) * stride + g * kGroup;
        low = load_lanes(e) * a + low;
        high = load_lanes(e + 4) * a + high;
      }
      double* target = block.values.data() + static_cast<std::size_t>(g) * dim * kGroup + i * kGroup;
      store_lanes(target, low);
      store_lanes(target + 4, high);
    }
    for (long c = groups * kGroup; c < count; ++c) {
      double p = 0.0;
      for (int k : row) p = source[static_cast<std::size_t>(k) * stride + c] * column[k * matrix_stride] + p;
      block.values[(c / kGroup) * dim * kGroup + i * kGroup + c % kGroup] = p;
    }
  }
}

LANES_FOR_THE_MACHINE
void count_block(const CandidateBlock& block, const QuerySide& side, const double* const* fixed, const double* truth,
                 int queries, Counts* counts, const double* other, Counts* other_counts) {
  for (int q = 0; q < queries; q += 4) {
    const int n = std::min(4, queries - q);
    const Thresholds t{truth + q, counts + q, other + q, other_counts + q};
    if (side.candidates_are_tails)
      side.l1 ? count_side<true, true>(block, side.relation, fixed + q, t, n)
              : count_side<true, false>(block, side.relation, fixed + q, t, n);
    else
      side.l1 ? count_side<false, true>(block, side.relation, fixed + q, t, n)
              : count_side<false, false>(block, side.relation, fixed + q, t, n);
  }
}

double block_distance(const CandidateBlock& block, long c, const QuerySide& side, const double* fixed) {
  double sum = 0.0;
  for (int i = 0; i < block.dim; ++i) {
    const double v = block.at(c, i), r = side.relation[i] * 1.0;
    const double d = side.candidates_are_tails ? (v - fixed[i]) - r : (fixed[i] - v) - r;
    sum = (side.l1 ? std::fabs(d) : d * d) + sum;
  }
  return sum;
}

}  // namespace kgsparse
