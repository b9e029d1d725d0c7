// Formats a double exactly as printf's "%.6lf" does, without printf: the
// exact binary value times 10^6 is rounded to the nearest integer, ties to
// even, in 128-bit integer arithmetic. Values of 2^44 and beyond (where
// |x| * 10^6 no longer fits 64 bits) and non-finite values take
// std::to_chars, which rounds the same way. Also the value such a text
// reads back as, without the text.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kgsparse {

// round(|x| * 10^6) into units and the sign into negative, for a finite x
// below 2^44 in magnitude; false for any other x.
inline bool fixed6_units(double x, bool& negative, std::uint64_t& units) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased == 0x7ff || biased >= 1023 + 44) return false;  // not finite, or at least 2^44
  negative = (bits >> 63) != 0;
  // |x| = mantissa * 2^exponent exactly.
  const std::uint64_t mantissa = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
  const int exponent = (biased == 0 ? 1 : biased) - 1075;
  // |x| * 10^6 = scaled * 2^exponent with scaled below 2^73; exponent is
  // negative, since |x| < 2^44 and the mantissa has 53 bits.
  const unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * 1000000u;
  if (-exponent >= 75) {
    units = 0;  // |x| * 10^6 below 1/4
    return true;
  }
  const int shift = -exponent;
  const unsigned __int128 one = 1;
  const unsigned __int128 rest = scaled & ((one << shift) - 1);
  const unsigned __int128 half = one << (shift - 1);
  units = static_cast<std::uint64_t>(scaled >> shift);  // below 2^44 * 10^6 < 2^64
  if (rest > half || (rest == half && (units & 1))) ++units;
  return true;
}

// Writes the text at out (at most 320 characters) and returns its end.
inline char* format_fixed6(char* out, double x) {
  bool negative = false;
  std::uint64_t n = 0;
  if (!fixed6_units(x, negative, n)) return std::to_chars(out, out + 320, x, std::chars_format::fixed, 6).ptr;
  if (negative) *out++ = '-';
  out = std::to_chars(out, out + 24, n / 1000000).ptr;
  std::uint32_t decimals = static_cast<std::uint32_t>(n % 1000000);
  *out = '.';
  for (int d = 6; d >= 1; --d) {
    out[d] = static_cast<char>('0' + decimals % 10);
    decimals /= 10;
  }
  return out + 7;
}

// The value that the text of x reads back as (strtod of format_fixed6(x)):
// x rounded to six decimals. Below 2^33 the units are exact in a double and
// their quotient by 10^6, rounded once, is the double nearest the decimal,
// as strtod's is; beyond, the text itself is read.
inline double fixed6_value(double x) {
  bool negative = false;
  std::uint64_t n = 0;
  if (fixed6_units(x, negative, n) && n < (std::uint64_t{1} << 53)) {
    const double v = static_cast<double>(n) / 1000000.0;
    return negative ? -v : v;
  }
  char text[330];
  *format_fixed6(text, x) = '\0';
  return std::strtod(text, nullptr);
}

}  // namespace kgsparse
