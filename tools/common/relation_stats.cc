#include "common/relation_stats.h"

#include <set>
#include <utility>

namespace kgsparse {

std::string RelationStats::category() const {
  if (triples == 0) return "none";
  bool many_tails = tails_per_head() >= 1.5;
  bool many_heads = heads_per_tail() >= 1.5;
  if (many_heads && many_tails) return "N-N";
  if (many_tails) return "1-N";
  if (many_heads) return "N-1";
  return "1-1";
}

std::vector<RelationStats> relation_stats(const std::vector<IdTriple>& triples, int relations) {
  std::vector<RelationStats> stats(relations);
  std::vector<std::set<int>> heads(relations), tails(relations);
  std::vector<std::set<std::pair<int, int>>> pairs(relations);
  for (const IdTriple& t : triples) {
    stats[t.relation].triples++;
    heads[t.relation].insert(t.head);
    tails[t.relation].insert(t.tail);
    pairs[t.relation].insert({t.head, t.tail});
  }
  for (int r = 0; r < relations; ++r) {
    stats[r].heads = static_cast<long>(heads[r].size());
    stats[r].tails = static_cast<long>(tails[r].size());
    stats[r].pairs = static_cast<long>(pairs[r].size());
  }
  return stats;
}

}  // namespace kgsparse
