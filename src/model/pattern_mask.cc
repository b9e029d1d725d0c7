#include "model/pattern_mask.h"

#include <algorithm>
#include <cstddef>

#include "util/lanes.h"

PatternMask mask_of(const std::vector<std::vector<int>>& P, int dim, int entity_dim) {
  PatternMask m;
  m.entity_dim = entity_dim;
  m.dim = dim;
  m.listed.assign(static_cast<std::size_t>(entity_dim) * dim, 0);
  m.in_order = true;
  for (int i = 0; i < dim && i < static_cast<int>(P.size()); ++i) {
    int previous = -1;
    for (int k : P[i]) {
      if (k <= previous || k >= entity_dim) {
        m.in_order = false;
        return m;
      }
      m.listed[static_cast<std::size_t>(k) * dim + i] = -1;
      previous = k;
    }
  }
  if (static_cast<int>(P.size()) < dim) m.in_order = false;
  const long listed = std::count(m.listed.begin(), m.listed.end(), -1);
  m.by_component = m.in_order && 10 * listed >= 3L * entity_dim * dim;
  const int row_quads = dim / 4;
  const int column_quads = entity_dim / 4;
  m.quads.assign(static_cast<std::size_t>(entity_dim) * row_quads, 0);
  m.quads_by_column.assign(static_cast<std::size_t>(dim) * column_quads, 0);
  for (int k = 0; k < entity_dim; ++k)
    for (int i = 0; i < dim; ++i) {
      if (m.listed[static_cast<std::size_t>(k) * dim + i] == 0) continue;
      if (i / 4 < row_quads) m.quads[static_cast<std::size_t>(k) * row_quads + i / 4] |= 1u << (i % 4);
      if (k / 4 < column_quads) m.quads_by_column[static_cast<std::size_t>(i) * column_quads + k / 4] |= 1u << (k % 4);
    }
  return m;
}

// A projected component starts at +0.0 and is never -0.0 after an addition
// (a sum is -0.0 only when both terms are), so adding +0.0 to it leaves it
// as it is, bit for bit: an unlisted entry, masked to +0.0, adds nothing.
// Four components are summed side by side, each over k = 0, 1, ... in turn.
LANES_FOR_THE_MACHINE
void project_masked(const double* e, const double* A, const PatternMask& mask, double* out) {
  const int dim = mask.dim;
  const std::size_t stride = static_cast<std::size_t>(dim);
  const std::int8_t* listed = mask.listed.data();
  const int quads = dim / 4;
  const std::uint8_t* quad = mask.quads.data();
  // Eight components at a time where there are, so that two sums overlap.
  int i = 0;
  for (; i + 8 <= dim; i += 8) {
    Lanes p = {0.0, 0.0, 0.0, 0.0};
    Lanes q = {0.0, 0.0, 0.0, 0.0};
    for (int k = 0; k < mask.entity_dim; ++k) {
      const double* row = A + k * stride + i;
      const std::uint8_t* listed_quads = quad + k * quads + i / 4;
      p = mask_lanes(lane_mask(listed_quads[0]), e[k] * load_lanes(row)) + p;
      q = mask_lanes(lane_mask(listed_quads[1]), e[k] * load_lanes(row + 4)) + q;
    }
    store_lanes(out + i, p);
    store_lanes(out + i + 4, q);
  }
  for (; i + 4 <= dim; i += 4) {
    Lanes p = {0.0, 0.0, 0.0, 0.0};
    for (int k = 0; k < mask.entity_dim; ++k)
      p = mask_lanes(lane_mask(quad[k * quads + i / 4]), e[k] * load_lanes(A + k * stride + i)) + p;
    store_lanes(out + i, p);
  }
  for (; i < dim; ++i) {
    double p = 0.0;
    for (int k = 0; k < mask.entity_dim; ++k) {
      double term = listed[k * stride + i] != 0 ? e[k] * A[k * stride + i] : 0.0;
      p = term + p;
    }
    out[i] = p;
  }
}
