// Generated data folders for the differential tests: the trainer and the
// plain reference model must agree on every one of them.
#pragma once

#include <cstdint>

#include "support/fixture.h"

struct Shape {
  const char* name;
  int entities;
  int relations;
  int triples;
  int size;
  int method;
  bool repeats;     // repeated triples and triples with head == tail
  bool empty_rows;  // some pattern rows empty, some with repeated or reordered indices
  bool unlisted;    // names that the id files do not list
  double rate = 0.001;
  int batches = 100;
  int epochs = 300;  // of the trainer against the reference program
  bool skewed = false;  // one relation holds about four in five of the triples
};

// The same shape and seed give the same data.
DataSet make_data(const Shape& s, std::uint64_t seed);

// Shapes that reach the loop's special cases.
const std::vector<Shape>& differential_shapes();
