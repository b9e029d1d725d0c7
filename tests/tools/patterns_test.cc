// The patterns' degree formula on a hand-computed case, and unstructured rows
// that hold their diagonal and repeat with the seed.
#include <gtest/gtest.h>

#include "patterns/pattern_maker.h"

using namespace kgsparse;

namespace {

TEST(Patterns, DegreeFormulaOnAHandComputedCase) {
  // r0: four heads, one tail; r1: one head, two tails. N* = 4, size 4.
  std::vector<IdTriple> train{{0, 0, 9, 1}, {1, 0, 9, 1}, {2, 0, 9, 1}, {3, 0, 9, 1}, {0, 1, 5, 1}, {0, 1, 6, 1}};
  PatternOptions o;
  o.size = 4;
  o.theta_min = 0.3;
  auto d = pattern_degrees(train, 2, o);
  EXPECT_DOUBLE_EQ(d[0][0].theta, 0.3);
  EXPECT_EQ(d[0][0].row_sizes, (std::vector<int>{2, 3, 3, 3}));  // round(0.7 * 16) = 11
  EXPECT_DOUBLE_EQ(d[0][1].theta, 1 - 0.7 * 0.25);
  EXPECT_EQ(d[0][1].row_sizes, (std::vector<int>{1, 1, 1, 1}));  // 3 entries, at least the diagonal
  EXPECT_DOUBLE_EQ(d[1][1].theta, 0.65);
  EXPECT_EQ(d[1][1].row_sizes, (std::vector<int>{1, 2, 1, 2}));  // round(0.35 * 16) = 6
  EXPECT_EQ(d[7][0].row_sizes, (std::vector<int>{1, 1, 1, 1}));  // no triples: the diagonal

  auto rows = pattern_rows(d[0][0], o);
  EXPECT_EQ(rows[0], (std::vector<int>{0, 1}));
  EXPECT_EQ(rows[1], (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(rows[2], (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(rows[3], (std::vector<int>{1, 2, 3}));  // shifted inward at the edge
  EXPECT_EQ(rows.size(), 20u);
  EXPECT_TRUE(rows[4].empty());

  o.shared = true;  // pairs: r0 has 4, r1 has 2
  auto shared = pattern_degrees(train, 2, o);
  EXPECT_DOUBLE_EQ(shared[1][0].theta, 0.65);
  EXPECT_DOUBLE_EQ(shared[1][1].theta, 0.65);
}

TEST(Patterns, UnstructuredRowsHoldTheirDiagonalAndRepeatWithTheSeed) {
  SideDegree d;
  d.row_sizes = {3, 5, 1, 20, 7, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 9};
  PatternOptions o;
  o.kind = "unstructured";
  srand(5);
  auto first = pattern_rows(d, o);
  srand(5);
  EXPECT_EQ(pattern_rows(d, o), first);
  srand(6);
  EXPECT_NE(pattern_rows(d, o), first);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(first[i].size(), static_cast<std::size_t>(d.row_sizes[i]));
    EXPECT_TRUE(std::find(first[i].begin(), first[i].end(), i) != first[i].end()) << i;
    EXPECT_TRUE(std::is_sorted(first[i].begin(), first[i].end()));
  }
}

}  // namespace
