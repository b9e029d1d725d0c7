/*
 * Counts, for each relation id, its triples and its distinct heads, tails and (head, tail) pairs,
 * and derives a category from the means. relation_stats first makes the raw triple counts, then
 * runs count_distinct three times, once per kind of key. category reads the finished counts.
 */
#include "common/relation_stats.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace kgsparse {

std::string RelationStats::category() const {
  if (triples == 0) return "none";
  // The means divide all triples, repeats included, by the distinct heads or tails: 6 triples over
  // 2 heads and 6 tails give 3.0 and 1.0, hence "1-N".
  bool many_tails = tails_per_head() >= 1.5;
  bool many_heads = heads_per_tail() >= 1.5;
  if (many_heads && many_tails) return "N-N";
  if (many_tails) return "1-N";
  if (many_heads) return "N-1";
  return "1-1";
}

namespace {

// The distinct keys of the triples, counted per relation: keys are sorted
// whole, so that millions of triples need no node of a set each.
template <class Key, class KeyOf>
void count_distinct(const std::vector<IdTriple>& triples, KeyOf key_of, std::vector<RelationStats>& stats,
                    long RelationStats::*count) {
  std::vector<Key> keys;
  keys.reserve(triples.size());
  for (const IdTriple& t : triples) keys.push_back(key_of(t));
  std::sort(keys.begin(), keys.end());
  // Equal keys are neighbours after the sort, so a key counts when it differs from the one before.
  // The relation must stand first in each key, as it picks the entry.
  for (std::size_t n = 0; n < keys.size(); ++n)
    if (n == 0 || keys[n] != keys[n - 1]) ++(stats[std::get<0>(keys[n])].*count);
}

}  // namespace

std::vector<RelationStats> relation_stats(const std::vector<IdTriple>& triples, int relations) {
  std::vector<RelationStats> stats(relations);
  // Each relation id is an index here and must lie in 0 to relations - 1.
  for (const IdTriple& t : triples) stats[t.relation].triples++;
  using Pair = std::pair<int, int>;
  using Triple = std::tuple<int, int, int>;
  count_distinct<Pair>(triples, [](const IdTriple& t) { return Pair{t.relation, t.head}; }, stats,
                       &RelationStats::heads);
  count_distinct<Pair>(triples, [](const IdTriple& t) { return Pair{t.relation, t.tail}; }, stats,
                       &RelationStats::tails);
  count_distinct<Triple>(triples, [](const IdTriple& t) { return Triple{t.relation, t.head, t.tail}; }, stats,
                         &RelationStats::pairs);
  return stats;
}

}  // namespace kgsparse
