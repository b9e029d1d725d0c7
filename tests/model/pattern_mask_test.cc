#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "model/pattern_mask.h"
#include "model/pattern_terms.h"
#include "model/projection.h"

using namespace kgsparse;

namespace {

using Rows = std::vector<std::vector<int>>;

TEST(PatternMask, RunsPassesAndThePathEachSideTakes) {
  struct Case {
    const char* name;
    Rows P;
    int dim;
    bool in_range;
    int passes;
    bool repeats;
  };
  const Case cases[] = {
      {"increasing, with gaps and an empty row", {{0, 2}, {}, {1, 2, 3}}, 3, true, 1, false},
      {"an index listed twice", {{0, 0}, {1}}, 2, true, 2, true},
      {"decreasing", {{1, 0}, {1}}, 2, true, 2, false},
      {"wrapping around", {{2, 3, 0, 1}, {3, 0}}, 2, true, 2, false},
      {"unsorted", {{3, 1, 2, 0}, {0}}, 2, true, 3, false},
      {"index beyond the entity components", {{0, 4}, {1}}, 2, false, 0, false},
      {"negative index", {{-1}, {1}}, 2, false, 0, false},
      {"fewer rows than components", {{0}}, 2, false, 0, false},
      {"rows past the components are not read", {{0}, {1}, {3, 99, 2}}, 2, true, 1, false},
  };
  for (const Case& c : cases) {
    PatternMask m = mask_of(c.P, c.dim, 4);
    EXPECT_EQ(m.in_range, c.in_range) << c.name;
    if (!c.in_range) continue;
    EXPECT_EQ(m.passes, c.passes) << c.name;
    EXPECT_EQ(m.repeats, c.repeats) << c.name;
    EXPECT_EQ(m.in_order, c.passes == 1) << c.name;
  }
  // Projections by entity component pay from 35 % of the entries their
  // sweeps cover (every pass's span) up, steps from 30 %.
  EXPECT_FALSE(mask_of({{0}, {1}, {2}, {3}}, 4, 4).project_by_component) << "diagonal, 4 of 16";
  EXPECT_FALSE(mask_of({{0, 1}, {1}, {2}, {3}}, 4, 4).project_by_component) << "5 of 16";
  EXPECT_TRUE(mask_of({{0, 1}, {1, 2}, {2}, {3}}, 4, 4).project_by_component) << "6 of 16";
  EXPECT_TRUE(mask_of({{0, 1}, {1, 2}, {2}, {3}}, 4, 4).step_by_component) << "6 of 16";
  PatternMask dense_wrapped = mask_of({{1, 0}, {0, 1}, {0, 1}, {0, 1}}, 4, 4);
  EXPECT_TRUE(dense_wrapped.project_by_component) << "8 listings over spans of 2 and 1 entity components";
  EXPECT_TRUE(dense_wrapped.step_by_component) << "8 of 16, no index twice";
  EXPECT_FALSE(mask_of({{0}, {1}, {2}, {3}, {0}, {1}, {2}, {3}}, 8, 8).project_by_component)
      << "8 listings, spans of 4 entity components for both fours";
  // A band: row i lists i and i + 1. 15 listings are under a quarter of the
  // 64 entries, but the fours of components sweep only k = 0 .. 4 and
  // 4 .. 7, and matrix row k takes in only the fours that list it.
  Rows band(8);
  for (int i = 0; i < 8; ++i)
    for (int k = i; k <= std::min(i + 1, 7); ++k) band[i].push_back(k);
  PatternMask banded = mask_of(band, 8, 8);
  EXPECT_TRUE(banded.project_by_component) << "15 listings over 36 entries swept";
  EXPECT_TRUE(banded.step_by_component) << "15 listed over 36 + 36 entries swept, matrix and entity entries";
  ASSERT_EQ(banded.pass_spans.size(), 2u);
  EXPECT_EQ(banded.pass_spans[0].begin, 0);
  EXPECT_EQ(banded.pass_spans[0].end, 5);
  EXPECT_EQ(banded.pass_spans[1].begin, 4);
  EXPECT_EQ(banded.pass_spans[1].end, 8);
  ASSERT_EQ(banded.row_spans.size(), 8u);
  EXPECT_EQ(banded.row_spans[4].begin, 0) << "[4][3] and [4][4]";
  EXPECT_EQ(banded.row_spans[4].end, 2);
  EXPECT_EQ(banded.row_spans[7].begin, 1);
  EXPECT_EQ(banded.column_spans[0].end, 4) << "rows 0 .. 3 list k = 0 .. 3";
  EXPECT_EQ(banded.column_spans[1].begin, 3);
  PatternMask repeated = mask_of({{0, 1, 1}, {1, 2, 3}, {2, 3, 0}, {3, 0, 1}}, 4, 4);
  EXPECT_TRUE(repeated.project_by_component) << "12 listings of 2 x 16";
  EXPECT_TRUE(repeated.step_by_component) << "an index twice";
  EXPECT_EQ(repeated.most_listings, 2);
  EXPECT_EQ(repeated.twice_quads, std::vector<std::uint8_t>({0, 0b0001, 0, 0})) << "[1][0] listed twice";
  // A dense band with one index again at the end of every row: the second
  // pass lists one entry per component, its sweeps cover the fours' spans
  // of the repeats, and its terms are added one by one after the sweep.
  // Wrapping rows sweep both passes, each about as wide as it lists.
  Rows band_repeat(8);
  Rows wrap(8);
  for (int i = 0; i < 8; ++i) {
    for (int k = 0; k < 8; ++k) band_repeat[i].push_back(k);
    band_repeat[i].push_back(i % 2 == 0 ? 0 : 7);
    for (int n = 0; n < 6; ++n) wrap[i].push_back((i + 4 + n) % 8);
  }
  PatternMask band_repeated = mask_of(band_repeat, 8, 8);
  EXPECT_TRUE(band_repeated.project_by_component);
  EXPECT_EQ(band_repeated.passes, 2);
  EXPECT_EQ(band_repeated.vector_passes, 1) << "8 listings over sweeps of 2 x 4 x 8 entries";
  EXPECT_EQ(band_repeated.tail_terms, std::vector<int>({0, 7, 0, 7, 0, 7, 0, 7}));
  EXPECT_EQ(band_repeated.tail_start, std::vector<int>({0, 1, 2, 3, 4, 5, 6, 7, 8}));
  PatternMask wrapped = mask_of(wrap, 8, 8);
  EXPECT_TRUE(wrapped.project_by_component);
  EXPECT_EQ(wrapped.passes, 2);
  EXPECT_EQ(wrapped.vector_passes, 2);
  EXPECT_TRUE(wrapped.tail_terms.empty());
  PatternMask thrice = mask_of({{0, 1, 1, 1}, {1, 2, 3}, {2, 3, 0}, {3, 0, 1}}, 4, 4);
  EXPECT_EQ(thrice.most_listings, 3);
  EXPECT_FALSE(thrice.step_by_component) << "an index three times";
  PatternMask m = mask_of({{0, 2}, {}, {1, 2, 3}}, 3, 4);
  std::vector<std::int8_t> all(12, 0);
  for (auto [k, i] : {std::pair{0, 0}, {2, 0}, {1, 2}, {2, 2}, {3, 2}}) all[k * 3 + i] = -1;
  EXPECT_EQ(m.listed, all);
}

// The projections by entity component and by terms against project() row by
// row, bit for bit, on values whose sums round differently in another order, signed
// zeros, an infinity and a NaN in unlisted entries, and every width up to 20:
// dense rows, then narrow bands, plain and wrapping around.
TEST(PatternMask, ProjectionsAreTheRowByRowSumBitForBit) {
  std::uint64_t state = 12345;
  auto next = [&]() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 11;
  };
  auto value = [&]() {
    switch (next() % 8) {
      case 0:
        return -0.0;
      case 1:
        return 0.0;
      case 2:
        return 1e16;
      case 3:
        return -1e-17;
      default:
        return (static_cast<double>(next() % 2000001) - 1e6) / 3e5;
    }
  };
  int checked = 0;
  int with_tail = 0;
  for (int dim = 1; dim <= 20; ++dim) {
    const int entity_dim = 20;
    for (int trial = 0; trial < 30; ++trial) {
      // Increasing rows, some of them empty, in the first trials, then rows
      // turned around a point, shuffled, and with repeats; then bands of
      // one to six components that move along with i, in order, then
      // wrapping past the last entity component to the first.
      Rows P(dim);
      for (int i = 0; i < dim; ++i) {
        if (trial >= 20) {
          const int width = 1 + trial % 6;
          const int first = trial < 25 ? std::min(i * entity_dim / dim, entity_dim - width) : (i * 7 + 15) % entity_dim;
          for (int n = 0; n < width; ++n) P[i].push_back((first + n) % entity_dim);
          continue;
        }
        for (int k = 0; k < entity_dim; ++k)
          if (trial >= 15 || next() % 3 != 0) P[i].push_back(k);
        if (trial >= 5 && !P[i].empty()) std::rotate(P[i].begin(), P[i].begin() + next() % P[i].size(), P[i].end());
        if (trial >= 10 && trial < 15)  // a few swaps: some more runs
          for (int n = 0; n < 2; ++n) std::swap(P[i][next() % P[i].size()], P[i][next() % P[i].size()]);
        if (trial >= 15) P[i].push_back(P[i][next() % P[i].size()]);
        if (trial < 5 && next() % 7 == 0) P[i].clear();  // a sum of no terms, beside full ones
      }
      std::vector<double> e(entity_dim), A(static_cast<std::size_t>(entity_dim) * dim);
      for (double& x : e) x = value();
      for (double& x : A) x = value();
      PatternMask m = mask_of(P, dim, entity_dim);
      ASSERT_TRUE(m.in_range);
      PatternTerms terms = terms_of(P, dim, entity_dim);
      ASSERT_TRUE(terms.usable);
      // Unlisted entries that would spoil any sum that took them.
      for (int k = 0; k < entity_dim; ++k)
        for (int i = 0; i < dim; ++i)
          if (m.listed[k * dim + i] == 0)
            A[k * dim + i] =
                (k + i) % 2 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
      std::vector<double> by_terms(dim);
      project_terms(e.data(), A.data(), terms, by_terms.data());
      std::vector<double> by_component(dim);
      if (m.project_by_component) {
        ++checked;
        if (m.vector_passes < m.passes) ++with_tail;
        project_masked(e.data(), A.data(), m, by_component.data());
      }
      // Vectors projected together, as the constraints and scores do: each
      // the same as alone, whichever place it takes in the group.
      std::vector<double> other(entity_dim);
      for (double& x : other) x = value();
      for (int count = 1; count <= 4; ++count) {
        std::vector<const double*> vectors(count, other.data());
        vectors[count - 1] = e.data();
        std::vector<std::vector<double>> together(count, std::vector<double>(dim));
        std::vector<double*> out;
        for (auto& o : together) out.push_back(o.data());
        project_terms(vectors.data(), count, A.data(), terms, out.data());
        auto same_bits = [&](const std::vector<double>& x, const std::vector<double>& y) {
          return std::memcmp(x.data(), y.data(), sizeof(double) * dim) == 0;
        };
        EXPECT_TRUE(same_bits(together[count - 1], by_terms)) << "by terms, " << count << " together, dim " << dim;
        if (m.project_by_component) {
          project_masked(vectors.data(), count, A.data(), m, out.data());
          EXPECT_TRUE(same_bits(together[count - 1], by_component))
              << "by component, " << count << " together, dim " << dim;
        }
      }
      for (int i = 0; i < dim; ++i) {
        double by_row = project(e.data(), A.data() + i, dim, P[i]);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(by_terms[i]), std::bit_cast<std::uint64_t>(by_row))
            << "by terms, dim " << dim << ", trial " << trial << ", component " << i << ": " << by_terms[i] << " vs "
            << by_row;
        if (m.project_by_component) {
          EXPECT_EQ(std::bit_cast<std::uint64_t>(by_component[i]), std::bit_cast<std::uint64_t>(by_row))
              << "by component, dim " << dim << ", trial " << trial << ", component " << i << ": " << by_component[i]
              << " vs " << by_row;
        }
      }
    }
  }
  EXPECT_GT(checked, 300);  // over half of the 600 trials by component, all of them by terms
  EXPECT_GT(with_tail, 40);  // rows with an index again at the end: their last pass term by term
}

}  // namespace
