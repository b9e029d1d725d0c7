/*
 * Packs pattern rows into one word per term, and projects one to three entity vectors from those
 * words four components at a time. terms_of checks the dimensions and every listed index before
 * packing, and sets usable only at the very end, so a rejected pattern returns with usable false
 * and no terms. The projections check nothing themselves: they index e and A straight from the
 * words, so the caller must test usable first.
 */
#include "model/pattern_terms.h"

#include <algorithm>
#include <cstddef>

#include "util/lanes.h"

namespace kgsparse {

namespace {

// Both the bound on matrix entries and, less one, the mask for a word's low half.
constexpr std::uint32_t half = 1u << 16;

}  // namespace

bool terms_fit(int relation_dim, int entity_dim) {
  // The largest offset is the entry count less one, so a 256 x 256 matrix just fits with 65535.
  // The product is taken as long, before any narrowing.
  return entity_dim > 0 && relation_dim > 0 && static_cast<long>(entity_dim) * relation_dim <= static_cast<long>(half);
}

PatternTerms terms_of(const std::vector<std::vector<int>>& P, int relation_dim, int entity_dim) {
  PatternTerms t;
  t.relation_dim = relation_dim;
  if (!terms_fit(relation_dim, entity_dim) || static_cast<int>(P.size()) < relation_dim) return t;
  for (int i = 0; i < relation_dim; ++i)
    for (int k : P[i])
      if (k < 0 || k >= entity_dim) return t;
  const int groups = (relation_dim + 3) / 4;
  t.start.resize(groups);
  t.length.resize(groups);
  t.ragged.resize(groups);
  for (int g = 0; g < groups; ++g) {
    const int lanes = std::min(4, relation_dim - 4 * g);
    std::size_t shortest = P[4 * g].size();
    std::size_t longest = shortest;
    for (int l = 1; l < lanes; ++l) {
      shortest = std::min(shortest, P[4 * g + l].size());
      longest = std::max(longest, P[4 * g + l].size());
    }
    // Counted in steps, not words: lanes holds one byte per step and terms four words, so a group
    // starting at step 5 has its words from 20 on.
    t.start[g] = static_cast<int>(t.lanes.size());
    t.length[g] = static_cast<int>(longest);
    // A short last group is ragged even when its rows are equally long, since its missing lanes
    // must be masked at every step.
    t.ragged[g] = lanes < 4 || shortest < longest;
    for (std::size_t j = 0; j < longest; ++j) {
      std::uint8_t taken = 0;
      for (int l = 0; l < 4; ++l) {
        const int i = 4 * g + l;
        if (l >= lanes || j >= P[i].size()) {
          t.terms.push_back(0);  // entity component 0 and entry [0][0], masked out
          continue;
        }
        const auto k = static_cast<std::uint32_t>(P[i][j]);
        // With relation_dim 20, k = 3 and i = 5 give offset 65, stored as 3 | 65 << 16.
        const auto offset = k * static_cast<std::uint32_t>(relation_dim) + static_cast<std::uint32_t>(i);
        t.terms.push_back(k | offset << 16);
        taken |= static_cast<std::uint8_t>(1u << l);
      }
      t.lanes.push_back(taken);
    }
  }
  t.usable = true;
  return t;
}

namespace {

// The projections of E entity vectors, which share the loads of the terms
// and of the matrix entries.
template <int E>
LANES_INLINE void project_terms_group(const double* const* e, const double* A, const PatternTerms& terms,
                                      double* const* out) {
  const int relation_dim = terms.relation_dim;
  const int groups = (relation_dim + 3) / 4;
  for (int g = 0; g < groups; ++g) {
    const std::uint32_t* t = terms.terms.data() + 4 * static_cast<std::size_t>(terms.start[g]);
    const std::uint8_t* taken = terms.lanes.data() + terms.start[g];
    const int length = terms.length[g];
    const bool ragged = terms.ragged[g] != 0;
    Lanes p[E];
    for (int v = 0; v < E; ++v) p[v] = Lanes{0.0, 0.0, 0.0, 0.0};
    for (int j = 0; j < length; ++j, t += 4) {
      const std::uint32_t k0 = t[0] & (half - 1), k1 = t[1] & (half - 1), k2 = t[2] & (half - 1),
                          k3 = t[3] & (half - 1);
      const Lanes a = {A[t[0] >> 16], A[t[1] >> 16], A[t[2] >> 16], A[t[3] >> 16]};
      if (ragged) {
        // The mask goes on the product, not on the sum, so a lane whose row has ended keeps what
        // it has gathered.
        const LaneBits listed = lane_mask(taken[j]);
        for (int v = 0; v < E; ++v) {
          const Lanes x = {e[v][k0], e[v][k1], e[v][k2], e[v][k3]};
          p[v] = mask_lanes(listed, x * a) + p[v];
        }
      } else {
        for (int v = 0; v < E; ++v) {
          const Lanes x = {e[v][k0], e[v][k1], e[v][k2], e[v][k3]};
          p[v] = x * a + p[v];
        }
      }
    }
    // Whole fours are stored at once; a last group of fewer is written lane by lane, as a full
    // store would run past out's relation_dim entries.
    if (4 * g + 4 <= relation_dim) {
      for (int v = 0; v < E; ++v) store_lanes(out[v] + 4 * g, p[v]);
      continue;
    }
    for (int v = 0; v < E; ++v)
      for (int l = 0; 4 * g + l < relation_dim; ++l) out[v][4 * g + l] = p[v][l];
  }
}

}  // namespace

LANES_FOR_THE_MACHINE
void project_terms(const double* e, const double* A, const PatternTerms& terms, double* out) {
  project_terms_group<1>(&e, A, terms, &out);
}

LANES_FOR_THE_MACHINE
void project_terms(const double* const* e, int count, const double* A, const PatternTerms& terms, double* const* out) {
  // Vectors go in threes, then the one or two left over: five run as three and two. A count of
  // zero writes nothing.
  for (; count >= 3; count -= 3, e += 3, out += 3) project_terms_group<3>(e, A, terms, out);
  if (count == 2) project_terms_group<2>(e, A, terms, out);
  if (count == 1) project_terms_group<1>(e, A, terms, out);
}

}  // namespace kgsparse
