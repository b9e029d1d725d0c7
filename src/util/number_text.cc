/*
 * Converts between text and numbers; the parsers accept a text only as a whole and leave value
 * untouched when they refuse it.
 */
#include "util/number_text.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace kgsparse {

bool parse_whole(const std::string& text, long long min, long long max, long long& value) {
  // strtoll would skip leading blanks and accept a plus sign. A lone "-" passes here but fails
  // below, as end stays at it.
  if (text.empty() || !(text[0] == '-' || (text[0] >= '0' && text[0] <= '9'))) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (*end != '\0' || errno != 0 || v < min || v > max) return false;
  value = v;
  return true;
}

bool parse_real(const std::string& text, double& value) {
  if (text.empty() || text[0] == ' ' || text[0] == '\t') return false;
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // "inf" and "nan" parse but are not finite; "1e-400" is refused by ERANGE.
  if (*end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
  value = v;
  return true;
}

std::string format_double(double x) {
  std::ostringstream out;
  // The stream's default is six significant digits: 0.1234567 becomes 0.123457.
  out << x;
  return out.str();
}

}  // namespace kgsparse
