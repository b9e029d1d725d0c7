#include "model/pattern_terms.h"

#include <algorithm>
#include <cstddef>

#include "model/projection.h"
#include "util/lanes.h"

namespace kgsparse {

namespace {

constexpr std::uint32_t half = 1u << 16;

}  // namespace

bool terms_fit(int relation_dim, int entity_dim) {
  return entity_dim > 0 && relation_dim > 0 && static_cast<long>(entity_dim) * relation_dim <= static_cast<long>(half);
}

PatternTerms terms_of(const std::vector<std::vector<int>>& P, int relation_dim, int entity_dim) {
  PatternTerms t;
  t.relation_dim = relation_dim;
  if (!terms_fit(relation_dim, entity_dim) || static_cast<int>(P.size()) < relation_dim) return t;
  for (int i = 0; i < relation_dim; ++i)
    for (int k : P[i])
      if (k < 0 || k >= entity_dim) return t;
  const int groups = relation_dim / 4;
  t.start.resize(groups);
  t.length.resize(groups);
  t.ragged.resize(groups);
  for (int g = 0; g < groups; ++g) {
    std::size_t shortest = P[4 * g].size();
    std::size_t longest = shortest;
    for (int l = 1; l < 4; ++l) {
      shortest = std::min(shortest, P[4 * g + l].size());
      longest = std::max(longest, P[4 * g + l].size());
    }
    t.start[g] = static_cast<int>(t.terms.size());
    t.length[g] = static_cast<int>(shortest);
    t.ragged[g] = longest > shortest;
    for (std::size_t j = 0; j < shortest; ++j)
      for (int l = 0; l < 4; ++l) {
        const int i = 4 * g + l;
        const auto k = static_cast<std::uint32_t>(P[i][j]);
        const auto offset = k * static_cast<std::uint32_t>(relation_dim) + static_cast<std::uint32_t>(i);
        t.terms.push_back(k | offset << 16);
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
                                      const std::vector<std::vector<int>>& P, double* const* out) {
  const int relation_dim = terms.relation_dim;
  const std::size_t stride = static_cast<std::size_t>(relation_dim);
  const int groups = relation_dim / 4;
  for (int g = 0; g < groups; ++g) {
    const std::uint32_t* t = terms.terms.data() + terms.start[g];
    const int length = terms.length[g];
    Lanes p[E];
    for (int v = 0; v < E; ++v) p[v] = Lanes{0.0, 0.0, 0.0, 0.0};
    for (int j = 0; j < length; ++j, t += 4) {
      const std::uint32_t k0 = t[0] & (half - 1), k1 = t[1] & (half - 1), k2 = t[2] & (half - 1),
                          k3 = t[3] & (half - 1);
      const Lanes a = {A[t[0] >> 16], A[t[1] >> 16], A[t[2] >> 16], A[t[3] >> 16]};
      for (int v = 0; v < E; ++v) {
        const Lanes x = {e[v][k0], e[v][k1], e[v][k2], e[v][k3]};
        p[v] = x * a + p[v];
      }
    }
    for (int v = 0; v < E; ++v) {
      double* o = out[v];
      store_lanes(o + 4 * g, p[v]);
      if (!terms.ragged[g]) continue;
      for (int l = 0; l < 4; ++l) {
        const int i = 4 * g + l;
        const std::vector<int>& row = P[i];
        double sum = o[i];
        for (std::size_t q = static_cast<std::size_t>(length); q < row.size(); ++q)
          sum = e[v][row[q]] * A[row[q] * stride + i] + sum;
        o[i] = sum;
      }
    }
  }
  for (int v = 0; v < E; ++v)
    for (int i = 4 * groups; i < relation_dim; ++i) out[v][i] = project(e[v], A + i, stride, P[i]);
}

}  // namespace

LANES_FOR_THE_MACHINE
void project_terms(const double* e, const double* A, const PatternTerms& terms, const std::vector<std::vector<int>>& P,
                   double* out) {
  project_terms_group<1>(&e, A, terms, P, &out);
}

LANES_FOR_THE_MACHINE
void project_terms(const double* const* e, int count, const double* A, const PatternTerms& terms,
                   const std::vector<std::vector<int>>& P, double* const* out) {
  for (; count >= 3; count -= 3, e += 3, out += 3) project_terms_group<3>(e, A, terms, P, out);
  if (count == 2) project_terms_group<2>(e, A, terms, P, out);
  if (count == 1) project_terms_group<1>(e, A, terms, P, out);
}

}  // namespace kgsparse
