// Answers of a loaded run, for kgsparse-predict and the Python module. Scores of given
// triples, with the label from their relation's threshold chosen on the
// validation triples, and the top entities for (head, relation, ?) or
// (?, relation, tail), known triples filtered out unless asked for raw.
#pragma once

#include <string>
#include <vector>

#include "common/run_folder.h"
#include "eval/classification.h"
#include "model/known_triple_set.h"

namespace kgsparse {

// The tails of (head, relation, ?) or the heads of (?, relation, tail).
struct Query {
  static Query tails_of(int head, int relation) { return {true, head, relation}; }
  static Query heads_of(int relation, int tail) { return {false, tail, relation}; }

  // The triple that answer e makes with the query.
  int head_with(int e) const { return tails ? given : e; }
  int tail_with(int e) const { return tails ? e : given; }

  bool tails = true;  // asks for tails, else for heads
  int given = 0;      // the query's own entity: its head when it asks for tails, else its tail
  int relation = 0;
};

struct Ranked {
  int entity;
  double distance;
};

class Predictor {
 public:
  // model holds the run's epoch (load_run) and outlives the predictor.
  Predictor(const LoadedRun& run, const Model& model);

  // The distance of a triple; its label is 1 when the distance is at most
  // the relation's threshold, else -1 (0 without validation triples).
  double distance(int head, int relation, int tail) const;
  int label(int relation, double distance) const;
  // Whether the run's data had validation triples to choose thresholds on.
  bool classified() const { return classified_; }
  // The top entities of each query by distance, ties by id; known triples
  // of train, valid and test left out unless raw, and the query's own
  // entity left out with no_self. Every entity is projected once per
  // relation asked about, on threads; the distances are those of
  // distance(), bit for bit.
  std::vector<std::vector<Ranked>> answer(const std::vector<Query>& queries, int k, bool raw, bool no_self,
                                          int threads) const;

 private:
  const Model& model_;
  std::vector<double> threshold_;
  bool classified_ = false;
  KnownTripleSet known_;
  int entities_ = 0;
};

}  // namespace kgsparse
