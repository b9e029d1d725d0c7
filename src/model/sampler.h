// The sampler: a training triple, a replacing entity and a side from the
// generator, the entity redrawn while the corrupted triple is a training
// triple. Every draw takes its values in one fixed order, so the
// generator's state when training starts fixes every sample.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "loading/training_triples.h"
#include "model/known_triple_set.h"

namespace kgsparse {

class ValuesAhead;

// One drawn sample: training triple i corrupted by entity j on one side.
// The triple's head, tail and relation come along from the draw, so that
// training reads them beside the sample rather than from the triple
// table, out of a cache line of their own.
struct Sample {
  int i;
  int j;
  bool tail_replaced;
  int h;
  int t;
  int r;
};

// The wrapped 32-bit product of two generator values, reduced to 0 .. x - 1.
int product_below(int first, int second, int x);

class Sampler {
 public:
  // When set, the redraw test's triples (head, relation, tail) in place of
  // the known triples'.
  const std::vector<std::array<int, 3>>* known_list = nullptr;

  // Builds the redraw test's set and the side thresholds of the relations
  // from triples, which the draws read until the sampler starts again (a
  // copy of the sampler reads the same ones). method 0 is "unif", any other
  // "bern"; own_entity_share is -self-negatives' share.
  void start(const TrainingTriples& triples, int method, double own_entity_share);

  // Draws a training triple, the replacing entity and the side, redrawing the
  // entity while the corrupted triple is a training triple.
  Sample draw_sample();
  // Fills out with the samples that out.size() calls of draw_sample would
  // draw, from the same generator values, asking for their memory ahead.
  void draw_samples(std::span<Sample> out);

  // A draw in two halves: the generator values of the triple, the entity
  // and the side, then the side's decision and the redraws.
  struct PendingSample {
    int i;
    int j;
    int u;
  };
  // Both halves take their values from values: the generator's next ones,
  // some of them perhaps taken ahead.
  PendingSample start_draw(ValuesAhead& values);
  Sample finish_draw(const PendingSample& p, ValuesAhead& values);
  // Asks for the slot that finish_draw's first redraw test reads, guessing
  // the side from p; p's triple should have arrived. Out of the compiler's
  // reach, which would drop a call that only prefetches.
  [[gnu::noipa]] void prefetch_redraw_slot(const PendingSample& p) const;

 private:
  std::span<const int> heads_;  // the triples' lists, as start was given them
  std::span<const int> tails_;
  std::span<const int> relations_;
  KnownTripleSet known_set_;
  std::vector<double> side_threshold_;  // per relation, on a scale of 1000
  double own_entity_share_ = 0;         // -self-negatives: negatives that are the own entity
};

// The generator values that a sample takes on average with these triples
// and method: five, and two for each redraw, whose expected count follows
// from the share of entities that each triple's side already knows.
double expected_values_per_sample(const TrainingTriples& triples, int method);

}  // namespace kgsparse
