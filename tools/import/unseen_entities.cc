/*
 * Marks the entities named by the training triples, tests both held-out splits against those marks
 * and puts the counts into a warning. Entity ids index the mark arrays directly, so each must be
 * below data.entities.size().
 */
#include "import/unseen_entities.h"

#include <vector>

namespace kgsparse {

UnseenCounts count_unseen(const ImportedData& data) {
  std::vector<char> seen(data.entities.size(), 0), unseen(data.entities.size(), 0);
  for (const IdTriple& t : data.train) seen[t.head] = seen[t.tail] = 1;
  UnseenCounts counts;
  // Both calls share unseen, so an entity missing from training that occurs in valid and in test
  // adds one to entities. A triple with two such ends adds one to holding.
  auto count = [&](const std::vector<IdTriple>& split, long& holding, long& all) {
    all = static_cast<long>(split.size());
    for (const IdTriple& t : split) {
      const bool head = !seen[t.head], tail = !seen[t.tail];
      holding += head || tail;
      if (head) unseen[t.head] = 1;
      if (tail) unseen[t.tail] = 1;
    }
  };
  count(data.valid, counts.valid, counts.valid_all);
  count(data.test, counts.test, counts.test_all);
  for (char u : unseen) counts.entities += u;
  return counts;
}

std::string unseen_note(const UnseenCounts& c) {
  if (c.valid == 0 && c.test == 0) return "";
  return std::to_string(c.test) + " of " + std::to_string(c.test_all) + " test and " + std::to_string(c.valid) +
         " of " + std::to_string(c.valid_all) + " validation triples hold one of " + std::to_string(c.entities) +
         " entities never seen in training; training never moves their vectors, and the evaluation ranks and counts "
         "those triples like the others";
}

}  // namespace kgsparse
