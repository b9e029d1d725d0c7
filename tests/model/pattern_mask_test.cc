#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "model/pattern_mask.h"
#include "model/projection.h"

namespace {

using Rows = std::vector<std::vector<int>>;

TEST(PatternMask, OnlyIncreasingInRangeRowsProjectByComponent) {
  struct Case {
    const char* name;
    Rows P;
    int dim;
    bool in_order;
  };
  const Case cases[] = {
      {"increasing, with gaps and an empty row", {{0, 2}, {}, {1, 2, 3}}, 3, true},
      {"an index listed twice", {{0, 0}, {1}}, 2, false},
      {"decreasing", {{1, 0}, {1}}, 2, false},
      {"index beyond the entity components", {{0, 4}, {1}}, 2, false},
      {"negative index", {{-1}, {1}}, 2, false},
      {"fewer rows than components", {{0}}, 2, false},
      {"rows past the components are not read", {{0}, {1}, {3, 99, 2}}, 2, true},
  };
  for (const Case& c : cases) {
    PatternMask m = mask_of(c.P, c.dim, 4);
    EXPECT_EQ(m.in_order, c.in_order) << c.name;
  }
  // Work by entity component pays from 30 % of the entries up.
  EXPECT_FALSE(mask_of({{0}, {1}, {2}, {3}}, 4, 4).by_component) << "diagonal, 4 of 16";
  EXPECT_TRUE(mask_of({{0, 1}, {1, 2}, {2}, {3}}, 4, 4).by_component) << "6 of 16";
  EXPECT_FALSE(mask_of({{1, 0}, {0, 1}, {0, 1}, {0, 1}}, 4, 4).by_component) << "dense, out of order";
  PatternMask m = mask_of({{0, 2}, {}, {1, 2, 3}}, 3, 4);
  std::vector<std::int8_t> all(12, 0);
  for (auto [k, i] : {std::pair{0, 0}, {2, 0}, {1, 2}, {2, 2}, {3, 2}}) all[k * 3 + i] = -1;
  EXPECT_EQ(m.listed, all);
}

// The projection by entity component against project() row by row, bit for
// bit, on values whose sums round differently in another order, signed
// zeros, an infinity and a NaN in unlisted entries, and every width up to 20.
TEST(PatternMask, ProjectionIsTheRowByRowSumBitForBit) {
  std::uint64_t state = 12345;
  auto next = [&]() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 11;
  };
  auto value = [&]() {
    switch (next() % 8) {
      case 0: return -0.0;
      case 1: return 0.0;
      case 2: return 1e16;
      case 3: return -1e-17;
      default: return (static_cast<double>(next() % 2000001) - 1e6) / 3e5;
    }
  };
  for (int dim = 1; dim <= 20; ++dim) {
    const int entity_dim = 20;
    for (int trial = 0; trial < 20; ++trial) {
      Rows P(dim);
      for (int i = 0; i < dim; ++i)
        for (int k = 0; k < entity_dim; ++k)
          if (next() % 3 != 0) P[i].push_back(k);
      std::vector<double> e(entity_dim), A(static_cast<std::size_t>(entity_dim) * dim);
      for (double& x : e) x = value();
      for (double& x : A) x = value();
      PatternMask m = mask_of(P, dim, entity_dim);
      ASSERT_TRUE(m.in_order);
      // Unlisted entries that would spoil any sum that took them.
      for (int k = 0; k < entity_dim; ++k)
        for (int i = 0; i < dim; ++i)
          if (m.listed[k * dim + i] == 0)
            A[k * dim + i] = (k + i) % 2 ? std::numeric_limits<double>::infinity()
                                         : std::numeric_limits<double>::quiet_NaN();
      std::vector<double> by_component(dim);
      project_masked(e.data(), A.data(), m, by_component.data());
      for (int i = 0; i < dim; ++i) {
        double by_row = project(e.data(), A.data() + i, dim, P[i]);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(by_component[i]), std::bit_cast<std::uint64_t>(by_row))
            << "dim " << dim << ", trial " << trial << ", component " << i << ": " << by_component[i] << " vs "
            << by_row;
      }
    }
  }
}

}  // namespace
