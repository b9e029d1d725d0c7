/*
 * Turns the rows of a pattern side into columns by a counting sort, then derives from them the
 * stretches of the matrix that the pattern touches. side_pattern_of bundles these columns with the
 * masks and terms made from the same rows.
 */
#include "model/pattern_views.h"

namespace kgsparse {

PatternColumns columns_of(const PatternRows& P, int relation_dim, int entity_dim) {
  PatternColumns c;
  c.start.assign(entity_dim + 1, 0);
  // Counts go one slot up, so that the running sum below turns start[k] into the first position of
  // column k.
  for (int i = 0; i < relation_dim; ++i)
    for (int k : P[i])
      if (k >= 0 && k < entity_dim) ++c.start[k + 1];
  for (int k = 0; k < entity_dim; ++k) c.start[k + 1] += c.start[k];
  c.rows.resize(c.start[entity_dim]);
  std::vector<int> next(c.start.begin(), c.start.end() - 1);
  for (int i = 0; i < relation_dim; ++i)
    for (int k : P[i])
      if (k >= 0 && k < entity_dim) c.rows[next[k]++] = i;
  // The fill visits i in increasing order, so a row listing k twice leaves equal neighbours in
  // column k.
  for (int k = 0; k < entity_dim; ++k)
    for (int n = c.start[k] + 1; n < c.start[k + 1]; ++n) c.repeats = c.repeats || c.rows[n] == c.rows[n - 1];
  c.row_stretches.resize(entity_dim);
  for (int k = 0; k < entity_dim; ++k)
    if (c.start[k] < c.start[k + 1]) c.row_stretches[k] = {c.rows[c.start[k]], c.rows[c.start[k + 1] - 1] + 1};
  constexpr int kLine = 64 / sizeof(double);
  for (int k = 0; k < entity_dim; ++k) {
    const Span row = c.row_stretches[k];
    if (row.end <= row.begin) continue;
    const Span at = {k * relation_dim + row.begin, k * relation_dim + row.end};
    // With 20 columns, stretches 0 .. 18 and 22 .. 38 lie 4 entries apart, under the 8 doubles of
    // a line, and become 0 .. 38.
    if (!c.matrix_stretches.empty() && at.begin - c.matrix_stretches.back().end < kLine)
      c.matrix_stretches.back().end = at.end;
    else
      c.matrix_stretches.push_back(at);
  }
  return c;
}

SidePattern side_pattern_of(const PatternRows& P, int relation_dim, int entity_dim) {
  return {columns_of(P, relation_dim, entity_dim), mask_of(P, relation_dim, entity_dim),
          terms_of(P, relation_dim, entity_dim)};
}

}  // namespace kgsparse
