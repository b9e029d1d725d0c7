/*
 * Fills vectors from a stream of numbers, counting those stored across read calls so that finish
 * can report a shortfall against the expected count.
 */
#include "model/start_vectors.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "util/error.h"

namespace kgsparse {

void StartVectorReader::read(std::span<double> v) {
  for (double& x : v) {
    double value;
    if (std::fscanf(in_.get(), "%lf", &value) != 1) {
      in_.check_read();
      continue;
    }
    // With 5 numbers stored so far, the message names number 6.
    if (!std::isfinite(value)) throw Error(in_.path() + ": number " + std::to_string(read_ + 1) + " is not finite");
    x = value;
    ++read_;
  }
}

void StartVectorReader::finish() const {
  if (read_ < expected_)
    warn(in_.path() + ": read " + std::to_string(read_) + " of the " + std::to_string(expected_) +
         " numbers expected; the rest keep their start values");
}

}  // namespace kgsparse
