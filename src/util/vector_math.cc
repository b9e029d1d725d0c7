/*
 * Computes a vector's length and scales vectors longer than 1 back onto the unit ball, leaving
 * shorter ones untouched.
 */
#include "util/vector_math.h"

#include <cmath>

namespace kgsparse {

double vec_len(std::span<const double> a) {
  double s = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) s = a[i] * a[i] + s;
  return std::sqrt(s);
}

void clamp_to_unit_ball(std::span<double> a) {
  double x = vec_len(a);
  if (x > 1.0)
    for (double& v : a) v = v / x;
}

}  // namespace kgsparse
