// Triple classification: a triple is taken as true when its score is at
// most its relation's threshold, chosen to classify the validation triples
// of that relation best.
#pragma once

#include <vector>

#include "common/triple_files.h"

namespace kgsparse {

class Model;

struct Confusion {
  long tp = 0, fp = 0, tn = 0, fn = 0;
  long total() const { return tp + fp + tn + fn; }
  double accuracy() const { return total() ? static_cast<double>(tp + tn) / total() : 0.0; }
  double precision() const { return tp + fp ? static_cast<double>(tp) / (tp + fp) : 0.0; }
  double recall() const { return tp + fn ? static_cast<double>(tp) / (tp + fn) : 0.0; }
  double f1() const {
    double p = precision(), r = recall();
    return p + r > 0 ? 2 * p * r / (p + r) : 0.0;
  }
  void add(bool truth, bool predicted);
  // Whether each figure has anything to measure.
  bool has_accuracy() const { return total() > 0; }
  bool has_precision() const { return tp + fp > 0; }
  bool has_recall() const { return tp + fn > 0; }
  bool has_f1() const { return has_precision() && has_recall() && precision() + recall() > 0; }
};

struct Classification {
  std::vector<double> threshold;       // per relation
  std::vector<bool> from_validation;   // false: the relation had no validation triples
  std::vector<Confusion> valid, test;  // per relation
  Confusion valid_all, test_all;
};

// The threshold that classifies the (score, label) pairs best: the score of
// one of them, or just below the lowest when taking none as true is best;
// the lowest of equally good ones. With no pairs, infinity.
double best_threshold(std::vector<std::pair<double, int>> scored);

// The seed of the negatives that kgsparse-eval makes by default, which
// kgsparse-predict's thresholds take too.
inline constexpr unsigned kNegativesSeed = 1;

// Negatives for a split that has none: each positive corrupted once, head or
// tail (C library generator), by an entity seen in that role in training,
// never a known triple; the split's positives then their negatives.
std::vector<IdTriple> with_negatives(const std::vector<IdTriple>& split, const std::vector<IdTriple>& train,
                                     const std::vector<std::vector<IdTriple>*>& known, unsigned seed);

// Scores with model and classifies; relations is the count of the data's
// relations.
Classification classify(const Model& model, const std::vector<IdTriple>& valid, const std::vector<IdTriple>& test,
                        int relations);

}  // namespace kgsparse
