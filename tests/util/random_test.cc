/*
 * Checks the uniform and Gaussian draws, the normal density and two small vector helpers against
 * known numbers. Most draws take their generator values from script_rand, so each result can be
 * worked out by hand, and scripted_rand_left tells how many values a draw left over. One test
 * gives an empty script, seeds with srand and looks at the spread of many draws instead.
 */
#include "util/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/scripted_rand.h"
#include "util/vector_math.h"

using namespace kgsparse;

TEST(UniformDraw, MapsGeneratorValuesOntoHalfOpenInterval) {
  struct Case {
    int draw;
    double min, max, expected;
  };
  const Case cases[] = {
      {1073741824, 0.0, 1.0, 0.5},  {0, 0.0, 1.0, 0.0},           {2147483647, 0.0, 1.0, 2147483647.0 / 2147483648.0},
      {123456, 2.5, 2.5, 2.5},       // empty interval: always min
      {1073741824, 1.0, -1.0, 0.0},  // max below min counts down
      {0, 1.0, -1.0, 1.0},          {1073741824, -1.0, 1.0, 0.0},
  };
  for (const Case& c : cases) {
    script_rand({c.draw});
    EXPECT_EQ(rand(c.min, c.max), c.expected) << "draw " << c.draw;
  }
  // The largest generator value is divided by 2147483648, one more than itself, which keeps the
  // result below max.
  script_rand({2147483647});
  EXPECT_LT(rand(0.0, 1.0), 1.0);
}

TEST(UniformDraw, ProductThenDivisionThenAddition) {
  script_rand({1234567891});
  double d = 0.3 - (-0.7);
  EXPECT_EQ(rand(-0.7, 0.3), (1234567891.0 * d) / 2147483648.0 + -0.7);
}

TEST(GaussianDensity, KnownValues) {
  EXPECT_EQ(normal(0.0, 0.0, 1.0), 0.3989422804014327);
  EXPECT_NEAR(normal(1.0, 0.0, 1.0), 0.2419707245, 1e-10);
  EXPECT_EQ(normal(0.25, 0.25, 0.05), 0.3989422804014327 / 0.05);
}

TEST(GaussianDraw, TakesTwoValuesPerTry) {
  // First try: x = 1.0 - 2^-31 * 2 is far in the tail and u near the peak,
  // so it is rejected; second try: x = 0 with u = 0 is accepted.
  script_rand({2147483647, 2147483647, 1073741824, 0, 99});
  EXPECT_EQ(randn(0.0, 0.05, -1.0, 1.0), 0.0);
  // Two tries of two values use four of the five, so only the 99 is left.
  EXPECT_EQ(scripted_rand_left(), 1u);
}

TEST(GaussianDraw, StaysInRangeAndConcentratesAroundMean) {
  script_rand({});
  srand(42);
  int within_two_sigma = 0;
  const int draws = 20000;
  for (int n = 0; n < draws; ++n) {
    double x = randn(0.0, 0.05, -1.0, 1.0);
    ASSERT_GE(x, -1.0);
    ASSERT_LT(x, 1.0);
    if (std::fabs(x) < 0.1) ++within_two_sigma;
  }
  // 0.1 is two standard deviations of 0.05, within which a normal distribution has about 95.4% of
  // its values; the limits at 20 deviations cut off next to nothing.
  EXPECT_NEAR(within_two_sigma / static_cast<double>(draws), 0.954, 0.01);
}

TEST(VectorMath, LengthAndSquare) {
  EXPECT_EQ(vec_len({}), 0.0);
  std::vector<double> v{3.0, 4.0};
  EXPECT_EQ(vec_len(v), 5.0);
  EXPECT_EQ(sqr(-3.0), 9.0);
}
