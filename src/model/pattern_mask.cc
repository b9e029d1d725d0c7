#include "model/pattern_mask.h"

#include <algorithm>
#include <cstddef>

#include "model/pattern_terms.h"
#include "util/lanes.h"

namespace kgsparse {

namespace {

// Sets bit (i % 4) of the quad of [k][i] in a table of row_quads per k.
void set_quad(std::vector<std::uint8_t>& quads, std::size_t base, int k, int i, int row_quads) {
  if (i / 4 < row_quads) quads[base + static_cast<std::size_t>(k) * row_quads + i / 4] |= 1u << (i % 4);
}

// Stretches span to take in index n.
void widen(Span& span, int n) {
  if (span.end <= span.begin) {
    span = {n, n + 1};
    return;
  }
  span.begin = std::min(span.begin, n);
  span.end = std::max(span.end, n + 1);
}

long length(const Span& span) { return std::max(span.end - span.begin, 0); }

// The spans of lines 0 .. lines - 1 of a table of quads, width per line, the
// one of every column b over the lines whose quad b is set (by_column), or
// the one of every line over its set quads.
std::vector<Span> spans_of(const std::vector<std::uint8_t>& quads, int lines, int width, bool by_column) {
  std::vector<Span> spans(by_column ? width : lines);
  for (int n = 0; n < lines; ++n)
    for (int b = 0; b < width; ++b)
      if (quads[static_cast<std::size_t>(n) * width + b] != 0) widen(spans[by_column ? b : n], by_column ? n : b);
  return spans;
}

// The sweep of a pass by component, in matrix entries: four per step over
// a span of fours, one per step over a single component's span.
long pass_work(const PatternMask& m, int pass) {
  const int row_quads = m.relation_dim / 4;
  long work = 0;
  for (int g = 0; g < m.span_groups; ++g)
    work += (g < row_quads ? 4 : 1) * length(m.pass_spans[static_cast<std::size_t>(pass) * m.span_groups + g]);
  return work;
}

// The passes a projection sweeps by component: all but the last ones that
// list under an eighth of the entries their sweeps cover, whose terms,
// one multiply and add each, cost less than the masked sweep (a repeated
// index at the end of every row of a dense band makes a second pass of one
// listing per component over spans as wide as the band).
int vector_passes_of(const PatternMask& m, const std::vector<std::vector<int>>& P,
                     const std::vector<std::vector<int>>& runs) {
  std::vector<long> listings(m.passes, 0);
  for (int i = 0; i < m.relation_dim; ++i)
    for (std::size_t n = 0; n < P[i].size(); ++n) ++listings[runs[i][n]];
  long tail_listings = 0;
  long tail_work = 0;
  int first = m.passes;
  for (int pass = m.passes - 1; pass >= 1; --pass) {
    tail_listings += listings[pass];
    tail_work += pass_work(m, pass);
    if (8 * tail_listings <= tail_work) first = pass;
  }
  return first;
}

}  // namespace

PatternMask mask_of(const std::vector<std::vector<int>>& P, int relation_dim, int entity_dim) {
  PatternMask m;
  m.entity_dim = entity_dim;
  m.relation_dim = relation_dim;
  if (static_cast<int>(P.size()) < relation_dim) return m;
  const std::size_t entries = static_cast<std::size_t>(entity_dim) * relation_dim;
  m.listed.assign(entries, 0);
  // The run of every listing: a new one wherever an index is not above the one before.
  std::vector<std::vector<int>> runs(relation_dim);
  m.in_order = true;
  std::vector<std::uint8_t> count(entries, 0);
  for (int i = 0; i < relation_dim; ++i) {
    int previous = -1;
    int run = 0;
    for (int k : P[i]) {
      if (k < 0 || k >= entity_dim) {
        m.in_order = false;
        return m;
      }
      if (k <= previous) ++run;
      std::int8_t& entry = m.listed[static_cast<std::size_t>(k) * relation_dim + i];
      if (entry != 0) m.repeats = true;
      entry = -1;
      std::uint8_t& n = count[static_cast<std::size_t>(k) * relation_dim + i];
      if (n < 255) ++n;
      m.most_listings = std::max<int>(m.most_listings, n);
      runs[i].push_back(run);
      m.passes = std::max(m.passes, run + 1);
      previous = k;
    }
  }
  m.in_range = true;
  m.passes = std::max(m.passes, 1);
  m.in_order = m.passes == 1;
  const int row_quads = relation_dim / 4;
  const int column_quads = entity_dim / 4;
  m.quads.assign(static_cast<std::size_t>(entity_dim) * row_quads, 0);
  m.quads_by_column.assign(static_cast<std::size_t>(relation_dim) * column_quads, 0);
  for (int k = 0; k < entity_dim; ++k)
    for (int i = 0; i < relation_dim; ++i) {
      if (m.listed[static_cast<std::size_t>(k) * relation_dim + i] == 0) continue;
      set_quad(m.quads, 0, k, i, row_quads);
      if (k / 4 < column_quads) m.quads_by_column[static_cast<std::size_t>(i) * column_quads + k / 4] |= 1u << (k % 4);
    }
  m.row_spans = spans_of(m.quads, entity_dim, row_quads, false);
  m.column_spans = spans_of(m.quads_by_column, relation_dim, column_quads, true);
  m.span_groups = row_quads + relation_dim % 4;
  m.pass_spans.assign(static_cast<std::size_t>(m.passes) * m.span_groups, Span{});
  for (int i = 0; i < relation_dim; ++i) {
    const int group = i < 4 * row_quads ? i / 4 : row_quads + (i - 4 * row_quads);
    for (std::size_t n = 0; n < P[i].size(); ++n)
      widen(m.pass_spans[static_cast<std::size_t>(runs[i][n]) * m.span_groups + group], P[i][n]);
  }

  // The work of the sweeps by component, in matrix entries.
  long project_work = 0;
  for (int pass = 0; pass < m.passes; ++pass) project_work += pass_work(m, pass);
  long matrix_work = static_cast<long>(relation_dim % 4) * entity_dim;
  for (const Span& span : m.row_spans) matrix_work += 4 * length(span);
  long entity_work = static_cast<long>(entity_dim % 4) * relation_dim;
  for (const Span& span : m.column_spans) entity_work += 4 * length(span);
  const long listings = [&] {
    long n = 0;
    for (int i = 0; i < relation_dim; ++i) n += static_cast<long>(P[i].size());
    return n;
  }();
  const long listed = std::count(m.listed.begin(), m.listed.end(), -1);
  m.step_by_component = m.most_listings <= 2 && 20 * listed >= 3 * (matrix_work + entity_work);
  // Against the terms (pattern_terms.h) where they serve, else against the row-by-row sums.
  m.project_by_component =
      terms_fit(relation_dim, entity_dim) ? 20 * listings >= 7 * project_work : 10 * listings >= 3 * project_work;
  if (m.step_by_component && m.repeats) {
    m.twice_quads.assign(m.quads.size(), 0);
    m.twice_quads_by_column.assign(m.quads_by_column.size(), 0);
    m.listings = count;
    for (int k = 0; k < entity_dim; ++k)
      for (int i = 0; i < relation_dim; ++i) {
        if (count[static_cast<std::size_t>(k) * relation_dim + i] < 2) continue;
        set_quad(m.twice_quads, 0, k, i, row_quads);
        if (k / 4 < column_quads)
          m.twice_quads_by_column[static_cast<std::size_t>(i) * column_quads + k / 4] |= 1u << (k % 4);
      }
  }
  if (!m.project_by_component) return m;
  m.vector_passes = vector_passes_of(m, P, runs);
  m.tail_start.assign(relation_dim + 1, 0);
  for (int i = 0; i < relation_dim; ++i) {
    m.tail_start[i + 1] = m.tail_start[i];
    for (std::size_t n = 0; n < P[i].size(); ++n)
      if (runs[i][n] >= m.vector_passes) {
        m.tail_terms.push_back(P[i][n]);
        ++m.tail_start[i + 1];
      }
  }
  m.pass_listed.assign(entries * m.passes, 0);
  m.pass_quads.assign(static_cast<std::size_t>(entity_dim) * row_quads * m.passes, 0);
  for (int i = 0; i < relation_dim; ++i)
    for (std::size_t n = 0; n < P[i].size(); ++n) {
      const int k = P[i][n];
      const int pass = runs[i][n];
      m.pass_listed[pass * entries + static_cast<std::size_t>(k) * relation_dim + i] = -1;
      set_quad(m.pass_quads, static_cast<std::size_t>(pass) * entity_dim * row_quads, k, i, row_quads);
    }
  return m;
}

// Components 4b .. 4b + 4N - 1 of the projections of E entity vectors by
// entity component: N sums of four components side by side per vector, so
// that their additions overlap. Each quad sweeps its own span, all of them
// the same number of steps (the longest span's, a shorter one going on
// over entries its masks leave out), so that the vectors share the loads of
// the matrix and the masks.
template <int N, int E>
LANES_INLINE void project_quads(const double* const* e, const double* A, const PatternMask& mask, int b,
                                double* const* out) {
  const int relation_dim = mask.relation_dim;
  const int entity_dim = mask.entity_dim;
  const std::size_t stride = static_cast<std::size_t>(relation_dim);
  const int quads = relation_dim / 4;
  const std::size_t pass_quads = static_cast<std::size_t>(entity_dim) * quads;
  Lanes p[E][N];
  for (int x = 0; x < E; ++x)
    for (int q = 0; q < N; ++q) p[x][q] = Lanes{0.0, 0.0, 0.0, 0.0};
  for (int pass = 0; pass < mask.vector_passes; ++pass) {
    const Span* spans = mask.pass_spans.data() + static_cast<std::size_t>(pass) * mask.span_groups + b;
    int steps = 0;
    for (int q = 0; q < N; ++q) steps = std::max(steps, spans[q].end - spans[q].begin);
    const std::uint8_t* quad = mask.pass_quads.data() + pass * pass_quads + b;
    int first[N];
    for (int q = 0; q < N; ++q)
      first[q] = std::min(spans[q].end > spans[q].begin ? spans[q].begin : 0, entity_dim - steps);
    for (int n = 0; n < steps; ++n)
      for (int q = 0; q < N; ++q) {
        const int k = first[q] + n;
        const Lanes a = load_lanes(A + k * stride + 4 * (b + q));
        const LaneBits listed = lane_mask(quad[k * quads + q]);
        for (int x = 0; x < E; ++x) p[x][q] = mask_lanes(listed, e[x][k] * a) + p[x][q];
      }
  }
  for (int x = 0; x < E; ++x)
    for (int q = 0; q < N; ++q) store_lanes(out[x] + 4 * (b + q), p[x][q]);
}

// The terms of the passes past the sweeps, each component's in its row's
// order, after the sweeps' sums.
template <int E>
LANES_INLINE void add_tail_terms(const double* const* e, const double* A, const PatternMask& mask, double* const* out) {
  if (mask.vector_passes == mask.passes) return;
  const std::size_t stride = static_cast<std::size_t>(mask.relation_dim);
  const int* terms = mask.tail_terms.data();
  for (int i = 0; i < mask.relation_dim; ++i) {
    double p[E];
    for (int x = 0; x < E; ++x) p[x] = out[x][i];
    for (int n = mask.tail_start[i]; n < mask.tail_start[i + 1]; ++n) {
      const double a = A[terms[n] * stride + i];
      for (int x = 0; x < E; ++x) p[x] = e[x][terms[n]] * a + p[x];
    }
    for (int x = 0; x < E; ++x) out[x][i] = p[x];
  }
}

// A projected component starts at +0.0 and is never -0.0 after an addition
// (a sum is -0.0 only when both terms are), so adding +0.0 to it leaves it
// as it is, bit for bit: an unlisted entry, masked to +0.0, adds nothing.
// Four components are summed side by side, each over k = 0, 1, ... in turn;
// Q such quads at once, then the rest; the last relation_dim % 4 components
// one by one.
template <int E, int Q>
LANES_INLINE void project_masked_group(const double* const* e, const double* A, const PatternMask& mask,
                                       double* const* out) {
  const int relation_dim = mask.relation_dim;
  const int entity_dim = mask.entity_dim;
  const std::size_t stride = static_cast<std::size_t>(relation_dim);
  const int quads = relation_dim / 4;
  const std::size_t pass_entries = static_cast<std::size_t>(entity_dim) * relation_dim;
  int b = 0;
  for (; b + Q <= quads; b += Q) project_quads<Q, E>(e, A, mask, b, out);
  switch (quads - b) {
    case 4:
      if constexpr (Q > 4) project_quads<4, E>(e, A, mask, b, out);
      break;
    case 3:
      if constexpr (Q > 3) project_quads<3, E>(e, A, mask, b, out);
      break;
    case 2:
      if constexpr (Q > 2) project_quads<2, E>(e, A, mask, b, out);
      break;
    case 1:
      if constexpr (Q > 1) project_quads<1, E>(e, A, mask, b, out);
      break;
    default:
      break;
  }
  for (int x = 0; x < E; ++x)
    for (int i = 4 * quads; i < relation_dim; ++i) {
      double p = 0.0;
      for (int pass = 0; pass < mask.vector_passes; ++pass) {
        const std::int8_t* listed = mask.pass_listed.data() + pass * pass_entries;
        const Span span = mask.pass_spans[static_cast<std::size_t>(pass) * mask.span_groups + quads + (i - 4 * quads)];
        for (int k = span.begin; k < span.end; ++k) {
          double term = listed[k * stride + i] != 0 ? e[x][k] * A[k * stride + i] : 0.0;
          p = term + p;
        }
      }
      out[x][i] = p;
    }
  add_tail_terms<E>(e, A, mask, out);
}

LANES_FOR_THE_MACHINE
void project_masked(const double* e, const double* A, const PatternMask& mask, double* out) {
  project_masked_group<1, 5>(&e, A, mask, &out);
}

// Fewer quads side by side the more vectors share them, to stay within the
// machine's vector registers.
LANES_FOR_THE_MACHINE
void project_masked(const double* const* e, int count, const double* A, const PatternMask& mask, double* const* out) {
  for (; count >= 3; count -= 3, e += 3, out += 3) project_masked_group<3, 2>(e, A, mask, out);
  if (count == 2) project_masked_group<2, 3>(e, A, mask, out);
  if (count == 1) project_masked_group<1, 5>(e, A, mask, out);
}

}  // namespace kgsparse
