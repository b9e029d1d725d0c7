#include "model/pattern_mask.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

PatternMask mask_of(const std::vector<std::vector<int>>& P, int dim, int entity_dim) {
  PatternMask m;
  m.entity_dim = entity_dim;
  m.dim = dim;
  m.bits.assign(static_cast<std::size_t>(entity_dim) * dim, 0);
  m.in_order = true;
  for (int i = 0; i < dim && i < static_cast<int>(P.size()); ++i) {
    int previous = -1;
    for (int k : P[i]) {
      if (k <= previous || k >= entity_dim) {
        m.in_order = false;
        return m;
      }
      m.bits[static_cast<std::size_t>(k) * dim + i] = ~std::uint64_t{0};
      previous = k;
    }
  }
  if (static_cast<int>(P.size()) < dim) m.in_order = false;
  return m;
}

namespace {
// Four doubles, or four 64-bit masks, side by side (GCC's vector types; the
// compiler uses the machine's vector registers where it has them).
using Lanes = double __attribute__((vector_size(32)));
using LaneBits = std::uint64_t __attribute__((vector_size(32)));
}  // namespace

// A projected component starts at +0.0 and is never -0.0 after an addition
// (a sum is -0.0 only when both terms are), so adding +0.0 to it leaves it
// as it is, bit for bit: an unlisted entry, masked to +0.0, adds nothing.
// Four components are summed side by side, each over k = 0, 1, ... in turn.
// Built for AVX2 as well where the machine has it; the values are the same.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void project_masked(const double* e, const double* A, const PatternMask& mask, double* out) {
  const int dim = mask.dim;
  const std::size_t stride = static_cast<std::size_t>(dim);
  const std::uint64_t* bits = mask.bits.data();
  int i = 0;
  for (; i + 4 <= dim; i += 4) {
    Lanes p = {0.0, 0.0, 0.0, 0.0};
    for (int k = 0; k < mask.entity_dim; ++k) {
      Lanes a;
      LaneBits listed;
      std::memcpy(&a, A + k * stride + i, sizeof a);
      std::memcpy(&listed, bits + k * stride + i, sizeof listed);
      Lanes term = reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(e[k] * a) & listed);
      p = term + p;
    }
    std::memcpy(out + i, &p, sizeof p);
  }
  for (; i < dim; ++i) {
    double p = 0.0;
    for (int k = 0; k < mask.entity_dim; ++k) {
      double term = std::bit_cast<double>(std::bit_cast<std::uint64_t>(e[k] * A[k * stride + i]) & bits[k * stride + i]);
      p = term + p;
    }
    out[i] = p;
  }
}
