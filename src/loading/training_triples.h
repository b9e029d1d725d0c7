// The triple store of the model record: the training triples that loading
// reads, as three parallel lists of ids in file order (a repeated triple
// stands once per occurrence) and the set of known triples that the
// sampler's redraw test looks up, by (head, relation) and then by tail.
// The model record is one (its first members), filled by loading alone.
#pragma once

#include <map>
#include <utility>
#include <vector>

namespace kgsparse {

struct TrainingTriples {
  std::map<std::pair<int, int>, std::map<int, int>> known_triples;
  std::vector<int> triple_head;
  std::vector<int> triple_tail;
  std::vector<int> triple_relation;

  // Appends a training triple and records it in known_triples.
  void add(int head, int tail, int relation);
};

}  // namespace kgsparse
