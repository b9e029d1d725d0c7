// Random draws on top of the C library generator. Every random value of a run
// comes from the one sequence that srand seeds; these helpers take from it in
// a fixed count (one value per rand, two per randn try).
#pragma once

#include <cstdlib>

namespace kgsparse {

static_assert(RAND_MAX >= 2147483647,
              "kgsparse needs a C library whose rand() delivers 0 to 2147483647 "
              "(RAND_MAX >= 2^31 - 1); this one has a smaller RAND_MAX");

// The next value of the C library generator. Counts the values taken since
// the generator was last seeded through seed_generator, so that a run can
// record its position and a resumed run can come back to it.
int next_random();

// Seeds the C library generator and sets the count of values taken to 0.
void seed_generator(unsigned int seed);

// The count of values taken since the last seed_generator.
unsigned long long random_values_taken();

// Seeds the generator and takes count values from it, to stand where a run
// that took count values stood.
void restore_generator(unsigned int seed, unsigned long long count);

// Returns (c * (max - min)) / 2^31 + min for the next generator value c: a
// uniform double in [min, max). Overloads the C library's rand().
double rand(double min, double max);
// What rand(min, max) returns when the generator gives value.
double rand_from(int value, double min, double max);

// Returns the Gaussian density with this mean and sigma at x.
double normal(double x, double mean, double sigma);

// Returns a Gaussian draw cut to [min, max), by rejection; every try takes
// exactly two generator values.
double randn(double mean, double sigma, double min, double max);

}  // namespace kgsparse
