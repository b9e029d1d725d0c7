/*
 * Answers link queries by brute force: every entity is put in the open place, scored and ranked by
 * distance. The constructor gathers the relation thresholds and the index of known triples that
 * label and top read later. Distances come from the global train object rather than from the run
 * passed in, so the model must be loaded there before distance or top is called.
 */
#include "predict/predictor.h"

#include <algorithm>
#include <map>

#include "model/train.h"

Predictor::Predictor(const LoadedRun& run) : entities_(static_cast<int>(run.data.entities.size())) {
  const EvalData& d = run.data;
  if (!d.valid.empty()) {
    Classification c = classify(d.valid, d.test, static_cast<int>(d.relations.size()));
    threshold_ = c.threshold;
    classified_ = true;
  }
  std::map<std::pair<int, int>, std::map<int, int>> known;
  // All three splits count as known, but only triples labelled 1: a negative example may still
  // appear as an answer.
  for (const auto* part : {&d.train, &d.valid, &d.test})
    for (const IdTriple& t : *part)
      if (t.label == 1) known[{t.head, t.relation}][t.tail] = 1;
  known_.build(known);
}

double Predictor::distance(int head, int relation, int tail) const {
  return train.calc_sum(head, tail, relation, 1);
}

int Predictor::label(int relation, double distance) const {
  if (!classified_) return 0;
  return distance <= threshold_[relation] ? 1 : -1;
}

std::vector<Ranked> Predictor::top(const Query& q, int k, bool raw) const {
  std::vector<Ranked> all;
  all.reserve(entities_);
  for (int e = 0; e < entities_; ++e) {
    const int head = q.tails ? q.entity : e;
    const int tail = q.tails ? e : q.entity;
    if (!raw && known_.contains(head, q.relation, tail)) continue;
    all.push_back({e, distance(head, q.relation, tail)});
  }
  auto better = [](const Ranked& a, const Ranked& b) {
    // Equal distances are ordered by entity number, so the ranking is the same on each run.
    return a.distance != b.distance ? a.distance < b.distance : a.entity < b.entity;
  };
  // A negative k counts as 0, and k beyond the candidates returns them all.
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(k, 0)), all.size());
  std::partial_sort(all.begin(), all.begin() + n, all.end(), better);
  all.resize(n);
  return all;
}
