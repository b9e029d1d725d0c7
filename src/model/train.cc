/*
 * Defines the global training state and how triples enter its store.
 */
#include "model/train.h"

Train train;
bool L1_flag = true;

void Train::add(int head, int tail, int relation) {
  triple_head.push_back(head);
  triple_relation.push_back(relation);
  triple_tail.push_back(tail);
  // A repeated triple lengthens the lists but resets the same entry here.
  known_triples[std::make_pair(head, relation)][tail] = 1;
}
