// The scratch space of one training thread: what its scores keep for its
// gradient steps, and the steps' factors. Each thread that trains has its
// own, allocated once and reused by every sample, so that no sample
// allocates and no two threads share a buffer.
#pragma once

#include <vector>

namespace kgsparse {

// Projections of one triple's head and tail, and its residuals, on the
// current set; computed by the score and reused by the gradient step.
struct Projections {
  std::vector<double> head;
  std::vector<double> tail;
  std::vector<double> residual;
};

struct StepScratch {
  Projections positive;  // the training triple's
  Projections negative;  // the corrupted triple's
  std::vector<double> factors;
};

}  // namespace kgsparse
