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

struct Query {
  bool tails = true;  // tails of (head, relation), else heads of (relation, tail)
  int entity = 0;     // the head of a tails query, the tail of a heads query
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
