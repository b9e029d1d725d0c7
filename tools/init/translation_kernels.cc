#include "init/translation_kernels.h"

#include <cmath>
#include <cstdint>

#include "util/lanes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kgsparse {

namespace {

LANES_INLINE Lanes splat(double x) { return Lanes{x, x, x, x}; }

// Lane by lane: the sign bit cleared, as std::fabs clears it.
LANES_INLINE Lanes abs_lanes(Lanes x) {
  const LaneBits magnitude = {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX};
  return reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(x) & magnitude);
}

// Lane by lane, correctly rounded as std::sqrt is.
LANES_INLINE Lanes sqrt_lanes(Lanes x) {
#if defined(__SSE2__)
  const __m128d low = _mm_sqrt_pd(__m128d{x[0], x[1]});
  const __m128d high = _mm_sqrt_pd(__m128d{x[2], x[3]});
  return Lanes{low[0], low[1], high[0], high[1]};
#else
  return Lanes{std::sqrt(x[0]), std::sqrt(x[1]), std::sqrt(x[2]), std::sqrt(x[3])};
#endif
}

// Lanes i0 .. i3 of a and b side by side (0 to 3 a's, 4 to 7 b's).
template <int i0, int i1, int i2, int i3>
LANES_INLINE Lanes pick_lanes(Lanes a, Lanes b) {
#if defined(__clang__)
  return __builtin_shufflevector(a, b, i0, i1, i2, i3);
#else
  return __builtin_shuffle(a, b, LaneBits{i0, i1, i2, i3});
#endif
}

// Four components of four sums, each added in component order: lane l of
// sums takes the components of the l-th argument one after the other. The
// columns come of a transpose in eight shuffles, which the compiler writes
// as the machine's own (unpacks and lane moves on AVX2), where picking
// lane by lane took about twice as many.
LANES_INLINE void add_columns(Lanes& sums, Lanes a, Lanes b, Lanes c, Lanes d) {
  const Lanes ab_even = pick_lanes<0, 4, 2, 6>(a, b), ab_odd = pick_lanes<1, 5, 3, 7>(a, b);
  const Lanes cd_even = pick_lanes<0, 4, 2, 6>(c, d), cd_odd = pick_lanes<1, 5, 3, 7>(c, d);
  sums = sums + pick_lanes<0, 1, 4, 5>(ab_even, cd_even);  // {a[0], b[0], c[0], d[0]}
  sums = sums + pick_lanes<0, 1, 4, 5>(ab_odd, cd_odd);
  sums = sums + pick_lanes<2, 3, 6, 7>(ab_even, cd_even);
  sums = sums + pick_lanes<2, 3, 6, 7>(ab_odd, cd_odd);
}

// The distance's term of a component difference d: |d|, or d squared.
LANES_INLINE Lanes term_lanes(Lanes d, bool l1) { return l1 ? abs_lanes(d) : d * d; }
inline double term(double d, bool l1) { return l1 ? std::fabs(d) : d * d; }

LANES_INLINE Lanes difference_lanes(TripleRows v, int i, Lanes signs) {
  return (load_lanes(v.head + i) + load_lanes(v.relation + i)) - signs * load_lanes(v.tail + i);
}

LANES_INLINE Lanes squares_at(const double* row, int i) {
  const Lanes x = load_lanes(row + i);
  return x * x;
}

// One triple's step on the four components from i, by change_rate (the
// rate, negated to move the distance down). Each row is read again after
// every write, as the plain loop does, so that rows that are one row take
// both writes.
LANES_INLINE void step_lanes(TripleRows v, TripleRows s, int i, Lanes signs, Lanes change_rate, const StepRule& rule) {
  const Lanes zero = splat(0.0), one = splat(1.0);
  const Lanes d = difference_lanes(v, i, signs);
  const Lanes g = rule.l1 ? select_lanes(d > zero, one, -one) : splat(2.0) * d;
  const Lanes change = change_rate * g;
  if (!rule.adagrad) {
    store_lanes(v.head + i, load_lanes(v.head + i) + change);
    store_lanes(v.relation + i, load_lanes(v.relation + i) + change);
    store_lanes(v.tail + i, load_lanes(v.tail + i) - signs * change);
    return;
  }
  const Lanes g2 = g * g;
  store_lanes(s.head + i, load_lanes(s.head + i) + g2);
  store_lanes(s.relation + i, load_lanes(s.relation + i) + g2);
  store_lanes(s.tail + i, load_lanes(s.tail + i) + g2);
  store_lanes(v.head + i, load_lanes(v.head + i) + change / sqrt_lanes(load_lanes(s.head + i)));
  store_lanes(v.relation + i, load_lanes(v.relation + i) + change / sqrt_lanes(load_lanes(s.relation + i)));
  store_lanes(v.tail + i, load_lanes(v.tail + i) - signs * change / sqrt_lanes(load_lanes(s.tail + i)));
}

// The same on component i alone: the plain loop's body.
inline void step_component(TripleRows v, TripleRows s, int i, double sign, double change_rate, const StepRule& rule) {
  const double d = v.head[i] + v.relation[i] - sign * v.tail[i];
  const double g = rule.l1 ? (d > 0 ? 1.0 : -1.0) : 2 * d;
  const double change = change_rate * g;
  if (!rule.adagrad) {
    v.head[i] += change;
    v.relation[i] += change;
    v.tail[i] -= sign * change;
    return;
  }
  const double g2 = g * g;
  s.head[i] += g2;
  s.relation[i] += g2;
  s.tail[i] += g2;
  v.head[i] += change / std::sqrt(s.head[i]);
  v.relation[i] += change / std::sqrt(s.relation[i]);
  v.tail[i] -= sign * change / std::sqrt(s.tail[i]);
}

}  // namespace

LANES_FOR_THE_MACHINE
SampleSums sample_distances(TripleRows positive, TripleRows negative, MeasuredRows measured, int size, double sign,
                            bool l1) {
  const Lanes signs = splat(sign), zero = splat(0.0);
  Lanes first = zero;   // the positive, the negative, measured[0] and [1]
  Lanes second = zero;  // measured[2] and [3]
  int i = 0;
  for (; i + 4 <= size; i += 4) {
    const Lanes p = term_lanes(difference_lanes(positive, i, signs), l1);
    const Lanes n = term_lanes(difference_lanes(negative, i, signs), l1);
    add_columns(first, p, n, squares_at(measured[0], i), squares_at(measured[1], i));
    add_columns(second, squares_at(measured[2], i), squares_at(measured[3], i), zero, zero);
  }
  SampleSums sums{first[0], first[1], {first[2], first[3], second[0], second[1]}};
  for (; i < size; ++i) {
    sums.positive += term(positive.head[i] + positive.relation[i] - sign * positive.tail[i], l1);
    sums.negative += term(negative.head[i] + negative.relation[i] - sign * negative.tail[i], l1);
    for (int k = 0; k < 4; ++k) sums.squares[k] = measured[k][i] * measured[k][i] + sums.squares[k];
  }
  return sums;
}

LANES_FOR_THE_MACHINE
std::array<double, 4> step_pair(TripleRows positive, TripleRows positive_squares, TripleRows negative,
                                TripleRows negative_squares, MeasuredRows measured, int size, double sign,
                                const StepRule& rule) {
  const double down = -1.0 * rule.rate, up = 1.0 * rule.rate;
  const Lanes signs = splat(sign);
  Lanes sums = splat(0.0);
  int i = 0;
  for (; i + 4 <= size; i += 4) {
    step_lanes(positive, positive_squares, i, signs, splat(down), rule);
    step_lanes(negative, negative_squares, i, signs, splat(up), rule);
    add_columns(sums, squares_at(measured[0], i), squares_at(measured[1], i), squares_at(measured[2], i),
                squares_at(measured[3], i));
  }
  std::array<double, 4> squares{sums[0], sums[1], sums[2], sums[3]};
  for (; i < size; ++i) {
    step_component(positive, positive_squares, i, sign, down, rule);
    step_component(negative, negative_squares, i, sign, up, rule);
    for (int k = 0; k < 4; ++k) squares[k] = measured[k][i] * measured[k][i] + squares[k];
  }
  return squares;
}

LANES_FOR_THE_MACHINE
void divide_row(double* row, int size, double length) {
  const Lanes lengths = splat(length);
  int i = 0;
  for (; i + 4 <= size; i += 4) store_lanes(row + i, load_lanes(row + i) / lengths);
  for (; i < size; ++i) row[i] = row[i] / length;
}

}  // namespace kgsparse
