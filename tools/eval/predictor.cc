/*
 * Answers from two things the constructor prepares: a threshold for each relation, chosen on the
 * validation triples, and an index of the known positives. label compares a distance with the
 * threshold; answer ranks the entities for each query and uses the index to leave out known
 * triples. Queries are grouped by relation, so that those sharing one also share its projections.
 */
#include "eval/predictor.h"

#include <algorithm>
#include <map>
#include <thread>

#include "common/parallel_for.h"
#include "model/model.h"
#include "model/projection.h"

namespace kgsparse {

Predictor::Predictor(const LoadedRun& run, const Model& model)
    : model_(model), entities_(static_cast<int>(run.data.entities.size())) {
  const EvalData& d = run.data;
  if (!d.valid.empty()) {
    // The thresholds of the evaluation: a validation split without
    // negatives gets the ones it makes, with its seed.
    std::vector<IdTriple> valid = d.valid;
    if (std::none_of(valid.begin(), valid.end(), [](const IdTriple& t) { return t.label == -1; })) {
      // with_negatives takes pointers to vectors it could change, and the run is const, so it gets
      // local copies.
      std::vector<IdTriple> train = d.train, test = d.test;
      valid = with_negatives(d.valid, d.train, {&train, &valid, &test}, kNegativesSeed);
    }
    Classification c = classify(model_, valid, {}, static_cast<int>(d.relations.size()));
    threshold_ = c.threshold;
    classified_ = true;
  }
  std::map<std::pair<int, int>, std::map<int, int>> known;
  // Only positives are indexed, so a triple labelled -1 is still offered as an answer. A triple
  // found in several splits is kept once.
  for (const auto* part : {&d.train, &d.valid, &d.test})
    for (const IdTriple& t : *part)
      if (t.label == 1) known[{t.head, t.relation}][t.tail] = 1;
  known_.build(known);
}

double Predictor::distance(int head, int relation, int tail) const { return model_.distance(head, relation, tail); }

int Predictor::label(int relation, double distance) const {
  // Without validation triples threshold_ is empty, so this return also guards the index below.
  if (!classified_) return 0;
  return distance <= threshold_[relation] ? 1 : -1;
}

std::vector<std::vector<Ranked>> Predictor::answer(const std::vector<Query>& queries, int k, bool raw, bool no_self,
                                                   int threads) const {
  std::vector<std::vector<Ranked>> answers(queries.size());
  std::map<int, std::vector<std::size_t>> by_relation;
  // Positions are grouped, not queries, so that answers[n] still belongs to queries[n].
  for (std::size_t n = 0; n < queries.size(); ++n) by_relation[queries[n].relation].push_back(n);
  const int dim = model_.size;
  const std::size_t rows = static_cast<std::size_t>(entities_) * dim;
  std::vector<double> heads(rows), tails(rows);
  // Breaking ties by id leaves no two entities equal, so the order does not depend on how the sort
  // treats equal elements.
  auto better = [](const Ranked& a, const Ranked& b) {
    return a.distance != b.distance ? a.distance < b.distance : a.entity < b.entity;
  };
  for (const auto& entry : by_relation) {
    const int r = entry.first;  // named, not bound: lambdas below capture it
    const std::vector<std::size_t>& asked = entry.second;
    // The projections in blocks of entities: a thread for fewer would cost more than it saves.
    constexpr long kBlock = 256;
    // Rounded up so that the last, partial block is covered: 600 entities make (600 + 255) / 256 =
    // 3 blocks, the third holding 512 to 599. heads and tails are overwritten for each relation,
    // so this must finish before the queries read them.
    parallel_for((entities_ + kBlock - 1) / kBlock, threads, [&](long b) {
      for (long e = b * kBlock; e < std::min<long>((b + 1) * kBlock, entities_); ++e) {
        model_.project(static_cast<int>(e), r, false, &heads[e * dim]);
        model_.project(static_cast<int>(e), r, true, &tails[e * dim]);
      }
    });
    const double* relation = model_.relation2vec[r].data();
    // Each query writes only its own slot of answers, so no lock is needed.
    parallel_for(static_cast<long>(asked.size()), threads, [&](long m) {
      const Query& q = queries[asked[m]];
      std::vector<Ranked> all;
      all.reserve(entities_);
      for (int e = 0; e < entities_; ++e) {
        const int head = q.head_with(e);
        const int tail = q.tail_with(e);
        if (!raw && known_.contains(head, r, tail)) continue;
        if (no_self && e == q.given) continue;
        all.push_back(
            {e, projected_distance(&heads[static_cast<std::size_t>(head) * dim],
                                   &tails[static_cast<std::size_t>(tail) * dim], relation, 1.0, dim, Model::kL1)});
      }
      // A negative k gives an empty answer, and k = 10 with 4 candidates left gives 4.
      const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(k, 0)), all.size());
      std::partial_sort(all.begin(), all.begin() + n, all.end(), better);
      answers[asked[m]].assign(all.begin(), all.begin() + n);  // the top only, not the candidates' memory
    });
  }
  return answers;
}

}  // namespace kgsparse
