#include "model/step_kernels.h"

#include <algorithm>
#include <cstdint>

#include "util/lanes.h"

namespace kgsparse {

// Adds one side's increments of a step: for every listing of entity
// component k in pattern row i, e[k] * g[i] to matrix entry [k][i] and
// A[k][i] * g[i] to entity entry k, each entry taking its increments in
// increasing i. Entity entries are summed in registers, two components at a
// time so that the two sums overlap; each keeps its own order. With entity
// false only the matrix entries change. Every sample of a relation whose
// rows repeat an index steps here, so this is no cold path on such
// patterns: the paired sums run 3-4 % faster there than one sum at a time.
void add_side(const double* e, double* e_work, ConstMatrixView A, MatrixView A_work, const std::vector<int>& start,
              const std::vector<int>& rows, const double* g, int entity_dim, bool entity) {
  int k = 0;
  for (; k + 1 < entity_dim; k += 2) {
    const double* row0 = A[k];
    const double* row1 = A[k + 1];
    double* work0 = A_work[k];
    double* work1 = A_work[k + 1];
    const double e0 = e[k];
    const double e1 = e[k + 1];
    double v0 = e_work[k];
    double v1 = e_work[k + 1];
    int c0 = start[k];
    int c1 = start[k + 1];
    const int end0 = start[k + 1];
    const int end1 = start[k + 2];
    for (; c0 < end0 && c1 < end1; ++c0, ++c1) {
      int i0 = rows[c0];
      int i1 = rows[c1];
      work0[i0] = e0 * g[i0] + work0[i0];
      v0 = row0[i0] * g[i0] + v0;
      work1[i1] = e1 * g[i1] + work1[i1];
      v1 = row1[i1] * g[i1] + v1;
    }
    for (; c0 < end0; ++c0) {
      int i = rows[c0];
      work0[i] = e0 * g[i] + work0[i];
      v0 = row0[i] * g[i] + v0;
    }
    for (; c1 < end1; ++c1) {
      int i = rows[c1];
      work1[i] = e1 * g[i] + work1[i];
      v1 = row1[i] * g[i] + v1;
    }
    if (entity) {
      e_work[k] = v0;
      e_work[k + 1] = v1;
    }
  }
  for (; k < entity_dim; ++k) {
    const double* row = A[k];
    double* work = A_work[k];
    double v = e_work[k];
    for (int c = start[k]; c < start[k + 1]; ++c) {
      int i = rows[c];
      work[i] = e[k] * g[i] + work[i];
      v = row[i] * g[i] + v;
    }
    if (entity) e_work[k] = v;
  }
}

// Entity component k's increments of a paired step, taken along its column
// list (the components i whose row lists k, increasing): all of a's on
// entity entry va, then all of b's on vb, or on va when vb is null (one
// entity on both triples' side).
static void add_entity_entry(const double* row, const int* first, const int* last, const double* g_a, const double* g_b,
                             double* va, double* vb) {
  double a = *va;
  double b = vb != nullptr ? *vb : 0.0;
  for (const int* c = first; c < last; ++c) {
    a = row[*c] * g_a[*c] + a;
    if (vb != nullptr) b = row[*c] * g_b[*c] + b;
  }
  if (vb == nullptr)
    for (const int* c = first; c < last; ++c) a = row[*c] * g_b[*c] + a;
  *va = a;
  if (vb != nullptr) *vb = b;
}

// The matrix entries of both steps of a sample on one side of the shared
// relation: each entry [k][i] takes a's increment and then b's, as the two
// steps one after the other would give it; an entry listed twice in row i
// (only with the side's mask: along the column lists no row repeats an
// index) a's twice, then b's twice. The increments read the current set
// only, so the entries may go in any order: matrix row by matrix row here.
// With the side's mask a matrix row is stepped four entries at a time, every
// entry computed and only the listed ones kept.
LANES_FOR_THE_MACHINE
void step_matrix_entries(const double* e_a, const double* e_b, MatrixView A_work, const std::vector<int>& start,
                         const std::vector<int>& rows, const PatternMask& mask, const double* g_a, const double* g_b,
                         int entity_dim) {
  const int cols = static_cast<int>(A_work.stride());
  for (int k = 0; k < entity_dim; ++k) {
    double* w = A_work[k];
    const double ak = e_a[k];
    const double bk = e_b[k];
    if (!mask.step_by_component) {
      for (int c = start[k]; c < start[k + 1]; ++c) w[rows[c]] = bk * g_b[rows[c]] + (ak * g_a[rows[c]] + w[rows[c]]);
      continue;
    }
    const std::int8_t* listed = mask.listed.data() + static_cast<std::size_t>(k) * cols;
    const std::uint8_t* quads = mask.quads.data() + static_cast<std::size_t>(k) * (cols / 4);
    // The fours past the row's span list nothing.
    const Span span = mask.row_spans[k];
    const int end = 4 * span.end;
    int i = 4 * span.begin;
    if (!mask.repeats) {
      for (; i < end; i += 4) {
        Lanes old = load_lanes(w + i);
        Lanes stepped = bk * load_lanes(g_b + i) + (ak * load_lanes(g_a + i) + old);
        store_lanes(w + i, select_lanes(lane_mask(quads[i / 4]), stepped, old));
      }
      for (i = cols / 4 * 4; i < cols; ++i)
        if (listed[i] != 0) w[i] = bk * g_b[i] + (ak * g_a[i] + w[i]);
      continue;
    }
    const std::uint8_t* twice = mask.twice_quads.data() + static_cast<std::size_t>(k) * (cols / 4);
    for (; i < end; i += 4) {
      const Lanes old = load_lanes(w + i);
      const LaneBits second = lane_mask(twice[i / 4]);
      const Lanes step_a = ak * load_lanes(g_a + i);
      const Lanes step_b = bk * load_lanes(g_b + i);
      Lanes stepped = step_a + old;
      stepped = select_lanes(second, step_a + stepped, stepped);
      stepped = step_b + stepped;
      stepped = select_lanes(second, step_b + stepped, stepped);
      store_lanes(w + i, select_lanes(lane_mask(quads[i / 4]), stepped, old));
    }
    const std::uint8_t* listings = mask.listings.data() + static_cast<std::size_t>(k) * cols;
    for (i = cols / 4 * 4; i < cols; ++i) {
      double v = w[i];
      for (int n = 0; n < listings[i]; ++n) v = ak * g_a[i] + v;
      for (int n = 0; n < listings[i]; ++n) v = bk * g_b[i] + v;
      w[i] = v;
    }
  }
}

// Step i of quad q of entity entries k + 4q .. k + 4q + 3: the increments
// of component i on the lanes whose entity component row i lists (twice
// where twice says so), to va from g_a[i] and, unless vb is null, to vb
// from g_b[i].
template <bool repeats>
LANES_INLINE void step_entity_quad(Lanes& va, Lanes* vb, ConstMatrixView columns, const PatternMask& mask,
                                   const std::uint8_t* quads, const std::uint8_t* twice, int k, int q, int i,
                                   const double* g_a, const double* g_b) {
  const std::size_t at = static_cast<std::size_t>(i) * (mask.entity_dim / 4) + q;
  const LaneBits listed = lane_mask(quads[at]);
  const Lanes a = load_lanes(columns[i] + k + 4 * q);
  const Lanes increment_a = a * g_a[i];
  va = select_lanes(listed, increment_a + va, va);
  if constexpr (repeats) va = select_lanes(lane_mask(twice[at]), increment_a + va, va);
  if (vb == nullptr) return;
  const Lanes increment_b = a * g_b[i];
  *vb = select_lanes(listed, increment_b + *vb, *vb);
  if constexpr (repeats) *vb = select_lanes(lane_mask(twice[at]), increment_b + *vb, *vb);
}

// Entity entries k .. k + 4N - 1 of both steps with the side's mask: lane l
// of quad q sums component k + 4q + l's increments over i = 0, 1, ... where
// row i lists it, each quad over its own span of i. The N quads go side by
// side, so that their sums overlap, for as many steps as the shortest span
// has; the longer ones then go on one by one. One entity on both triples'
// side (shared) takes all of a's, then all of b's.
template <int N, bool repeats>
LANES_INLINE void step_entity_quads(double* e_a_work, double* e_b_work, ConstMatrixView columns,
                                    const PatternMask& mask, const double* g_a, const double* g_b, int k) {
  const std::uint8_t* quads = mask.quads_by_column.data() + k / 4;
  const std::uint8_t* twice = repeats ? mask.twice_quads_by_column.data() + k / 4 : nullptr;
  const bool shared = e_a_work == e_b_work;
  Lanes va[N];
  Lanes vb[N];
  for (int q = 0; q < N; ++q) {
    va[q] = load_lanes(e_a_work + k + 4 * q);
    vb[q] = load_lanes(e_b_work + k + 4 * q);
  }
  int first[N];
  int steps[N];
  for (int q = 0; q < N; ++q) {
    const Span span = mask.column_spans[k / 4 + q];
    first[q] = span.begin;
    steps[q] = std::max(span.end - span.begin, 0);
  }
  const int together = *std::min_element(steps, steps + N);
  if (shared) {
    for (const double* g : {g_a, g_b}) {
      for (int n = 0; n < together; ++n)
        for (int q = 0; q < N; ++q)
          step_entity_quad<repeats>(va[q], nullptr, columns, mask, quads, twice, k, q, first[q] + n, g, g);
      for (int q = 0; q < N; ++q)
        for (int n = together; n < steps[q]; ++n)
          step_entity_quad<repeats>(va[q], nullptr, columns, mask, quads, twice, k, q, first[q] + n, g, g);
    }
  } else {
    for (int n = 0; n < together; ++n)
      for (int q = 0; q < N; ++q)
        step_entity_quad<repeats>(va[q], &vb[q], columns, mask, quads, twice, k, q, first[q] + n, g_a, g_b);
    for (int q = 0; q < N; ++q)
      for (int n = together; n < steps[q]; ++n)
        step_entity_quad<repeats>(va[q], &vb[q], columns, mask, quads, twice, k, q, first[q] + n, g_a, g_b);
    for (int q = 0; q < N; ++q) store_lanes(e_b_work + k + 4 * q, vb[q]);
  }
  for (int q = 0; q < N; ++q) store_lanes(e_a_work + k + 4 * q, va[q]);
}

// Every whole four of entity components by step_entity_quads, four quads
// at a time, then the rest of them; returns the components done.
template <bool repeats>
LANES_INLINE int step_entity_blocks(double* e_a_work, double* e_b_work, ConstMatrixView columns,
                                    const PatternMask& mask, const double* g_a, const double* g_b) {
  const int entity_dim = mask.entity_dim;
  int k = 0;
  for (; k + 16 <= entity_dim; k += 16) step_entity_quads<4, repeats>(e_a_work, e_b_work, columns, mask, g_a, g_b, k);
  switch ((entity_dim - k) / 4) {
    case 3:
      step_entity_quads<3, repeats>(e_a_work, e_b_work, columns, mask, g_a, g_b, k);
      break;
    case 2:
      step_entity_quads<2, repeats>(e_a_work, e_b_work, columns, mask, g_a, g_b, k);
      break;
    case 1:
      step_entity_quads<1, repeats>(e_a_work, e_b_work, columns, mask, g_a, g_b, k);
      break;
    default:
      break;
  }
  return k + (entity_dim - k) / 4 * 4;
}

// The entity entries of both steps: entity entry k of a takes all of a's
// increments A[k][i] * g_a[i] in increasing i, then entity b all of b's; one
// entity on both triples' side (shared) takes a's, then b's. The increments
// read the current matrices, not the entries just stepped above. With the
// side's mask four components at a time (step_entity_quads); the rest along
// their column lists.
LANES_FOR_THE_MACHINE
void step_entity_entries(double* e_a_work, double* e_b_work, ConstMatrixView A, ConstMatrixView columns,
                         const std::vector<int>& start, const std::vector<int>& rows, const PatternMask& mask,
                         const double* g_a, const double* g_b, int entity_dim) {
  const bool shared = e_a_work == e_b_work;
  int k = 0;
  if (mask.step_by_component) {
    k = mask.repeats ? step_entity_blocks<true>(e_a_work, e_b_work, columns, mask, g_a, g_b)
                     : step_entity_blocks<false>(e_a_work, e_b_work, columns, mask, g_a, g_b);
  }
  for (; k < entity_dim; ++k)
    add_entity_entry(A[k], rows.data() + start[k], rows.data() + start[k + 1], g_a, g_b, e_a_work + k,
                     shared ? nullptr : e_b_work + k);
}

// The factors of both steps of a sample, component by component from the
// residuals: f_a[i] = (-rate) * x_a and f_b[i] = rate * x_b, with x = 2 *
// residual, or its sign as +-1 for L1, and their negations; and, unless
// relation_work is null, the relation vector's steps, a's then b's. Four
// components at a time, each with the scalar rounding.
LANES_FOR_THE_MACHINE
void pair_factors(const double* residual_a, const double* residual_b, double rate, bool l1, int dim, double* f_a,
                  double* f_b, double* minus_f_a, double* minus_f_b, double* relation_work) {
  const double step_a = static_cast<double>(-1 * 1) * rate;
  const double step_b = static_cast<double>(1 * 1) * rate;
  const double factor_a = -1.0 * rate;
  const double factor_b = 1.0 * rate;
  const Lanes one = {1.0, 1.0, 1.0, 1.0};
  const Lanes two = {2.0, 2.0, 2.0, 2.0};
  const Lanes zero = {0.0, 0.0, 0.0, 0.0};
  int i = 0;
  for (; i + 4 <= dim; i += 4) {
    Lanes x_a = two * load_lanes(residual_a + i);
    Lanes x_b = two * load_lanes(residual_b + i);
    if (l1) {
      x_a = select_lanes(x_a > zero, one, -one);
      x_b = select_lanes(x_b > zero, one, -one);
    }
    const Lanes a = factor_a * x_a;
    const Lanes b = factor_b * x_b;
    store_lanes(f_a + i, a);
    store_lanes(f_b + i, b);
    store_lanes(minus_f_a + i, -a);
    store_lanes(minus_f_b + i, -b);
    if (relation_work != nullptr)
      store_lanes(relation_work + i, (load_lanes(relation_work + i) - step_a * x_a) - step_b * x_b);
  }
  for (; i < dim; ++i) {
    double x_a = 2 * residual_a[i];
    double x_b = 2 * residual_b[i];
    if (l1) {
      x_a = (x_a > 0) ? 1.0 : -1.0;
      x_b = (x_b > 0) ? 1.0 : -1.0;
    }
    f_a[i] = factor_a * x_a;
    f_b[i] = factor_b * x_b;
    minus_f_a[i] = -f_a[i];
    minus_f_b[i] = -f_b[i];
    if (relation_work != nullptr) relation_work[i] = (relation_work[i] - step_a * x_a) - step_b * x_b;
  }
}

}  // namespace kgsparse
