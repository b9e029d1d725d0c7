/*
 * Holds format_fixed6 to the text of printf's "%.6lf", and fixed6_value to the double that strtod
 * reads from that text. Each comparison runs over picked edge cases and then over 300,000 rounds
 * of generated doubles. The generators start from fixed states, and a failure in the random loops
 * prints the bits or the tie that caused it.
 */
#include "util/fixed6.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

using namespace kgsparse;

namespace {

std::string printf_text(double x) {
  // The longest text fits: the largest double has 309 digits before the point, and a sign, the
  // point, six decimals and the final NUL bring it to 318.
  char text[400];
  std::snprintf(text, sizeof text, "%.6lf", x);
  return text;
}

std::string fixed6_text(double x) {
  char text[400];
  // The string ends where the return value says, not at a NUL, so a wrong return value shows up as
  // a wrong text.
  return std::string(text, format_fixed6(text, x));
}

TEST(Fixed6, MatchesPrintfOnEdgeCases) {
  const double cases[] = {
      0.0,
      -0.0,
      0.5,
      -1e-9,
      1e-7,
      -4e-7,
      5e-7,
      4.9999999e-7,
      1.0 / 128,
      3.0 / 128,
      0.0000015,
      0.0000025,
      123.4567891,
      -2.25,
      1.0,
      999999.9999995,
      999999.9999994,
      17592186044415.99,
      17592186044416.0,
      1e15,
      -1e300,
      1e-300,
      std::numeric_limits<double>::denorm_min(),
      std::numeric_limits<double>::max(),
      std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(),
      std::numeric_limits<double>::quiet_NaN(),
      -std::numeric_limits<double>::quiet_NaN(),
  };
  // Comparing texts lets NaN be checked, which equals nothing as a number, and keeps the sign of
  // -0.0 and of -1e-9, which prints as -0.000000.
  for (double x : cases) EXPECT_EQ(fixed6_text(x), printf_text(x)) << x;
}

TEST(Fixed6, MatchesPrintfOnRandomBitsAndTies) {
  std::uint64_t state = 12345;
  auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state;
  };
  for (int n = 0; n < 300000; ++n) {
    // Magnitudes from 2^-40 to 2^50, random mantissa bits and sign.
    std::uint64_t bits =
        (next() >> 12) | (static_cast<std::uint64_t>(1023 - 40 + next() % 90) << 52) | ((next() & 1) << 63);
    double x;
    std::memcpy(&x, &bits, sizeof x);
    ASSERT_EQ(fixed6_text(x), printf_text(x)) << bits;
    // Exact ties at the seventh decimal: odd multiples of 2^-7 / 10^6 * 5^6.
    double tie = static_cast<double>(2 * (next() % 100000) + 1) / 128.0;
    // 1/128 is exactly 0.0078125, halfway between 0.007812 and 0.007813; rounding half to even
    // takes the first, while 3/128 = 0.0234375 goes up to 0.023438.
    ASSERT_EQ(fixed6_text(tie), printf_text(tie)) << tie;
    ASSERT_EQ(fixed6_text(-tie), printf_text(-tie)) << tie;
  }
}

// The value a text reads back as, without the text: the bits of strtod's.
TEST(Fixed6, TheValueOfTheTextIsStrtodsOfIt) {
  // Bits are compared because == takes -0.0 for 0.0: -1e-9 prints as -0.000000, which strtod reads
  // as -0.0, and fixed6_value has to keep that sign.
  auto expect_same = [](double x) {
    const double read = std::strtod(fixed6_text(x).c_str(), nullptr);
    const double direct = fixed6_value(x);
    std::uint64_t a, b;
    std::memcpy(&a, &read, sizeof a);
    std::memcpy(&b, &direct, sizeof b);
    return a == b;
  };
  for (double x : {0.0, -0.0, -1e-9, 4.9999999e-7, 5e-7, -5e-7, 0.0000015, 123.4567891, 8589934591.9999995,
                   8589934592.0000005, 17592186044416.0, 1e15, -1e300, std::numeric_limits<double>::denorm_min()})
    EXPECT_TRUE(expect_same(x)) << x;
  std::uint64_t state = 99;
  for (int n = 0; n < 300000; ++n) {
    // One state supplies all three fields. The exponent field runs from 993 to 1072, far below
    // 2047, so no infinity or NaN comes up here.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // Magnitudes from 2^-30 to 2^50, random mantissa bits and sign.
    std::uint64_t bits = (state >> 12) | (static_cast<std::uint64_t>(1023 - 30 + (state >> 3) % 80) << 52) |
                         ((state >> 2 & 1) << 63);
    double x;
    std::memcpy(&x, &bits, sizeof x);
    ASSERT_TRUE(expect_same(x)) << bits;
  }
}

}  // namespace
