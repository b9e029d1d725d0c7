/*
 * Turns distances into true/false verdicts and tallies them. classify scores the validation
 * triples, has best_threshold pick a cut for each relation, then applies those cuts to the test
 * triples, so test labels never influence a threshold. with_negatives supplies the label -1
 * triples for a split that has only positives, and has to run before classify for them to count.
 * Relation ids index vectors unchecked, so they must lie in 0 to relations - 1.
 */
#include "eval/classification.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <tuple>

#include "model/model.h"

namespace kgsparse {

void Confusion::add(bool truth, bool predicted) {
  if (truth && predicted) ++tp;
  if (!truth && predicted) ++fp;
  if (!truth && !predicted) ++tn;
  if (truth && !predicted) ++fn;
}

double best_threshold(std::vector<std::pair<double, int>> scored) {
  if (scored.empty()) return std::numeric_limits<double>::infinity();
  std::sort(scored.begin(), scored.end());
  long negatives = 0;
  for (const auto& s : scored) negatives += s.second != 1;
  // Just below every score all are negative; each step up to a score takes
  // the pairs of that score as positive.
  long correct = negatives, best = negatives;
  double threshold = std::nextafter(scored.front().first, -std::numeric_limits<double>::infinity());
  for (std::size_t n = 0; n < scored.size();) {
    std::size_t m = n;
    // Equal scores move together, since a cut with <= cannot separate them. For (0.2, 1), (0.5,
    // -1), (0.7, 1), correct starts at 1 and goes 2, 1, 2; the strict > below keeps 0.2.
    for (; m < scored.size() && scored[m].first == scored[n].first; ++m) correct += scored[m].second == 1 ? 1 : -1;
    if (correct > best) {
      best = correct;
      threshold = scored[n].first;
    }
    n = m;
  }
  return threshold;
}

std::vector<IdTriple> with_negatives(const std::vector<IdTriple>& split, const std::vector<IdTriple>& train,
                                     const std::vector<std::vector<IdTriple>*>& known, unsigned seed) {
  // Sorted arrays, not sets: the training split may hold millions of triples.
  std::vector<std::tuple<int, int, int>> seen;
  // Only triples listed in known are rejected later; train merely fills the pools, so known must
  // include the split itself to keep a positive from returning as its own negative.
  for (const auto* part : known)
    for (const IdTriple& t : *part) seen.emplace_back(t.head, t.relation, t.tail);
  std::sort(seen.begin(), seen.end());
  std::vector<int> heads, tails;
  {
    int entities = 0;
    for (const IdTriple& x : train) entities = std::max({entities, x.head + 1, x.tail + 1});
    // Flags put each entity in a pool once, however often training repeats it.
    std::vector<char> is_head(entities, 0), is_tail(entities, 0);
    for (const IdTriple& x : train) is_head[x.head] = is_tail[x.tail] = 1;
    for (int e = 0; e < entities; ++e) {
      if (is_head[e]) heads.push_back(e);
      if (is_tail[e]) tails.push_back(e);
    }
  }
  std::srand(seed);
  std::vector<IdTriple> out = split;
  for (const IdTriple& p : split) {
    // Each try redraws both side and entity. After 1000 rejected tries the positive gets no
    // negative, so the output may hold fewer than twice the split.
    for (int tries = 0; tries < 1000; ++tries) {
      bool tail = std::rand() % 2 == 0;
      const std::vector<int>& pool = tail ? tails : heads;
      if (pool.empty()) break;
      int e = pool[std::rand() % pool.size()];
      IdTriple n{tail ? p.head : e, p.relation, tail ? e : p.tail, -1};
      if (std::binary_search(seen.begin(), seen.end(), std::make_tuple(n.head, n.relation, n.tail))) continue;
      out.push_back(n);
      break;
    }
  }
  return out;
}

Classification classify(const Model& model, const std::vector<IdTriple>& valid, const std::vector<IdTriple>& test,
                        int relations) {
  Classification c;
  std::vector<std::vector<std::pair<double, int>>> by_relation(relations);
  std::vector<std::pair<double, int>> all;
  for (const IdTriple& t : valid) {
    double s = model.distance(t.head, t.relation, t.tail);
    by_relation[t.relation].push_back({s, t.label});
    all.push_back({s, t.label});
  }
  // Fallback for relations without validation triples; with no validation at all it is infinity,
  // which accepts every finite distance.
  double global = best_threshold(all);
  c.valid.resize(relations);
  c.test.resize(relations);
  for (int r = 0; r < relations; ++r) {
    c.from_validation.push_back(!by_relation[r].empty());
    c.threshold.push_back(by_relation[r].empty() ? global : best_threshold(by_relation[r]));
    for (const auto& [s, label] : by_relation[r]) {
      c.valid[r].add(label == 1, s <= c.threshold[r]);
      c.valid_all.add(label == 1, s <= c.threshold[r]);
    }
  }
  for (const IdTriple& t : test) {
    bool predicted = model.distance(t.head, t.relation, t.tail) <= c.threshold[t.relation];
    c.test[t.relation].add(t.label == 1, predicted);
    c.test_all.add(t.label == 1, predicted);
  }
  return c;
}

}  // namespace kgsparse
