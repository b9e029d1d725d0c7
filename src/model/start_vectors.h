// Start vector files: a flat stream of numbers as fscanf's "%lf" reads them,
// all components of row 0 first, then row 1, and so on.
#pragma once

#include <span>

#include "loading/token_scan.h"

namespace kgsparse {

// Reads one number per component. A failed read stores nothing, and a token
// that is not a number makes the later reads fail too, so the components
// after it keep their start values.
class StartVectorReader {
 public:
  // expected is the count of numbers the model needs from the file.
  StartVectorReader(const InputFile& in, long expected) : in_(in), expected_(expected) {}

  // Reads into v[0..size-1] as far as the file goes; throws Error for a
  // number that is not finite.
  void read(std::span<double> v);

  // Warns when the file held fewer numbers than expected.
  void finish() const;

 private:
  const InputFile& in_;
  long expected_;
  long read_ = 0;
};

}  // namespace kgsparse
