#include "model/pattern_terms.h"

#include <algorithm>
#include <cstddef>

#include "model/projection.h"
#include "util/lanes.h"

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
  for (int g = 0; g < groups; ++g) {
    std::size_t shortest = P[4 * g].size();
    for (int l = 1; l < 4; ++l) shortest = std::min(shortest, P[4 * g + l].size());
    t.start[g] = static_cast<int>(t.terms.size());
    t.length[g] = static_cast<int>(shortest);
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

LANES_FOR_THE_MACHINE
void project_terms(const double* e, const double* A, const PatternTerms& terms,
                   const std::vector<std::vector<int>>& P, double* out) {
  const int relation_dim = terms.relation_dim;
  const std::size_t stride = static_cast<std::size_t>(relation_dim);
  const int groups = relation_dim / 4;
  for (int g = 0; g < groups; ++g) {
    const std::uint32_t* t = terms.terms.data() + terms.start[g];
    const int length = terms.length[g];
    Lanes p = {0.0, 0.0, 0.0, 0.0};
    for (int j = 0; j < length; ++j, t += 4) {
      Lanes x = {e[t[0] & (half - 1)], e[t[1] & (half - 1)], e[t[2] & (half - 1)], e[t[3] & (half - 1)]};
      Lanes a = {A[t[0] >> 16], A[t[1] >> 16], A[t[2] >> 16], A[t[3] >> 16]};
      p = x * a + p;
    }
    store_lanes(out + 4 * g, p);
    for (int l = 0; l < 4; ++l) {
      const int i = 4 * g + l;
      const std::vector<int>& row = P[i];
      double sum = out[i];
      for (std::size_t q = static_cast<std::size_t>(length); q < row.size(); ++q)
        sum = e[row[q]] * A[row[q] * stride + i] + sum;
      out[i] = sum;
    }
  }
  for (int i = 4 * groups; i < relation_dim; ++i) out[i] = project(e, A + i, stride, P[i]);
}
