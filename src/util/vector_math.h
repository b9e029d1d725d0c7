// Small vector arithmetic shared by the score and the constraints.
#pragma once

#include <vector>

inline double sqr(double x) { return x * x; }

// Returns the Euclidean length, summing a[i] * a[i] in index order.
double vec_len(const std::vector<double>& a);
