// The arithmetic of one pre-training sample, whole rows at a time: the
// distances of the triple and its corruption, the two steps, and the
// squared lengths that the constraints after them take. The results are
// the bits of the plain per-component loops: every sum runs from 0.0 in
// component order, every value takes its updates in the order of those
// loops, and only operations of different components, which never meet,
// go side by side (four components at a time), while the sums of different
// rows share the lanes of one register.
#pragma once

#include <array>

namespace kgsparse {

// The rows of one triple, scored as head + relation - sign * tail.
struct TripleRows {
  double* head;
  double* relation;
  double* tail;
};

// The two distances of a sample, and the squared lengths (x * x summed in
// component order) of the four rows it constrains: the triple's head and
// tail, the replacing entity and the relation.
struct SampleSums {
  double positive = 0.0;
  double negative = 0.0;
  std::array<double, 4> squares{};
};

// The four rows whose squared lengths a kernel sums, in SampleSums' order.
using MeasuredRows = std::array<const double*, 4>;

// The L1 (else the squared L2) distances of positive and negative, and the
// squared lengths of measured, all read before anything is written.
SampleSums sample_distances(TripleRows positive, TripleRows negative, MeasuredRows measured, int size, double sign,
                            bool l1);

// How a step moves the rows: the rate, and AdaGrad's sums of squared steps
// (each row's own, beside it in the same order) or none for the fixed rate.
struct StepRule {
  double rate;
  bool l1;
  bool adagrad;
};

// The positive's step (its distance down) and then the negative's (up), as
// two whole loops one after the other would make them, on rows that may be
// the same row; squares are the AdaGrad sums of each triple's rows. Returns
// the squared lengths of measured after both steps.
std::array<double, 4> step_pair(TripleRows positive, TripleRows positive_squares, TripleRows negative,
                                TripleRows negative_squares, MeasuredRows measured, int size, double sign,
                                const StepRule& rule);

// x = x / length for every component of the row.
void divide_row(double* row, int size, double length);

}  // namespace kgsparse
