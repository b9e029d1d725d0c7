/*
 * Keeps a count beside the C library's generator, so that a position in its sequence can be
 * recorded and reached again by replaying. randn draws through rand and rand through next_random,
 * which counts; a direct call of std::rand() elsewhere would move the sequence on without the
 * count.
 */
#include "util/random.h"

#include <cmath>

namespace kgsparse {

namespace {
unsigned long long values_taken = 0;
}

int next_random() {
  ++values_taken;
  return std::rand();
}

void seed_generator(unsigned int seed) {
  std::srand(seed);
  values_taken = 0;
}

unsigned long long random_values_taken() { return values_taken; }

void restore_generator(unsigned int seed, unsigned long long count) {
  std::srand(seed);
  for (unsigned long long n = 0; n < count; ++n) std::rand();
  values_taken = count;
}

double rand(double min, double max) { return rand_from(next_random(), min, max); }

double rand_from(int value, double min, double max) {
  double d = max - min;
  double c = static_cast<double>(value);
  // Value 1073741824 between -1 and 1 gives 1073741824 * 2 / 2147483648 - 1 = 0.
  return (c * d) / 2147483648.0 + min;
}

double normal(double x, double mean, double sigma) {
  double c = 0.3989422804014327 / sigma;  // 1 / sqrt(2 pi)
  double e = (-(x - mean) * (x - mean)) / ((sigma + sigma) * sigma);
  return std::exp(e) * c;
}

double randn(double mean, double sigma, double min, double max) {
  for (;;) {
    double x = rand(min, max);
    double y = normal(x, mean, sigma);
    // The density is highest at the mean, so u covers the whole height of the curve.
    double u = rand(0.0, normal(mean, mean, sigma));
    // Only a true u > y tries again, so a NaN on either side accepts x.
    if (!(u > y)) return x;
  }
}

}  // namespace kgsparse
