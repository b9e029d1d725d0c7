// Small vector arithmetic shared by the score and the constraints.
#pragma once

#include <span>

namespace kgsparse {

inline double sqr(double x) { return x * x; }

// Returns the Euclidean length, summing a[i] * a[i] in index order.
double vec_len(std::span<const double> a);

// Divides every component by the length when the length exceeds 1.
void clamp_to_unit_ball(std::span<double> a);

}  // namespace kgsparse
