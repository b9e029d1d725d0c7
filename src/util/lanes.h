// Four doubles, or four 64-bit masks (0 or -1, all bits set), side by side:
// GCC's vector types, which the compiler keeps in the machine's vector
// registers where it has them. Every operation works lane by lane with the
// rounding of the scalar one.
#pragma once

#include <cstdint>
#include <cstring>

namespace kgsparse {

// Put before a function that works on Lanes: GCC builds it twice, for AVX2
// and for any x86-64, and the program takes the one the machine can run at
// start-up. Both give the same values. KGSPARSE_PORTABLE_LANES builds only the
// second (the sanitizer build does, so that the tests run it too).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(KGSPARSE_PORTABLE_LANES)
#define LANES_FOR_THE_MACHINE __attribute__((target_clones("avx2", "default")))
#else
#define LANES_FOR_THE_MACHINE
#endif

// The helpers below are always inlined: 32-byte vectors are passed and
// returned differently by code built with and without AVX, so an AVX2 build
// of a function must never call a helper built for any x86-64, as an
// unoptimised build otherwise would.
#define LANES_INLINE [[gnu::always_inline]] inline

using Lanes = double __attribute__((vector_size(32)));
using LaneBits = std::int64_t __attribute__((vector_size(32)));

LANES_INLINE Lanes load_lanes(const double* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The lane mask of a four-bit set: lane l all ones when bit l is set.
LANES_INLINE LaneBits lane_mask(unsigned quad) {
  struct Table {
    alignas(32) std::int64_t lanes[16][4];
    constexpr Table() : lanes() {
      for (unsigned q = 0; q < 16; ++q)
        for (unsigned l = 0; l < 4; ++l) lanes[q][l] = (q >> l) & 1 ? -1 : 0;
    }
  };
  static constexpr Table table;
  LaneBits v;
  std::memcpy(&v, table.lanes[quad], sizeof v);
  return v;
}

LANES_INLINE void store_lanes(double* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

// Lane by lane: a where the mask is -1, b where it is 0, bit for bit.
LANES_INLINE Lanes select_lanes(LaneBits mask, Lanes a, Lanes b) { return mask < 0 ? a : b; }

// Lane by lane: a where the mask is -1, +0.0 where it is 0.
LANES_INLINE Lanes mask_lanes(LaneBits mask, Lanes a) {
  return reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(a) & mask);
}

}  // namespace kgsparse
