// Random draws on top of the C library generator. Every random value of a run
// comes from the one sequence that srand seeds; these helpers take from it in
// a fixed count (one value per rand, two per randn try).
#pragma once

#include <cstdlib>

static_assert(RAND_MAX >= 2147483647,
              "kgsparse needs a C library whose rand() delivers 0 to 2147483647 "
              "(RAND_MAX >= 2^31 - 1); this one has a smaller RAND_MAX");

// Returns (c * (max - min)) / 2^31 + min for the next generator value c: a
// uniform double in [min, max). Overloads the C library's rand().
double rand(double min, double max);

// Returns the Gaussian density with this mean and sigma at x.
double normal(double x, double mean, double sigma);

// Returns a Gaussian draw cut to [min, max), by rejection; every try takes
// exactly two generator values.
double randn(double mean, double sigma, double min, double max);
