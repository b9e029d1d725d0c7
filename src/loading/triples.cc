#include "loading/triples.h"

#include <string>

#include "loading/globals.h"
#include "loading/token_scan.h"
#include "model/train.h"
#include "util/error.h"

void Train::add(int head, int tail, int relation) {
  triple_head.push_back(head);
  triple_relation.push_back(relation);
  triple_tail.push_back(tail);
  known_triples[std::make_pair(head, relation)][tail] = 1;
}

[[noreturn]] static void throw_partial_triple(const InputFile& in, long number, int tokens) {
  throw Error(in.path() + ": triple " + std::to_string(number) + ": the file ends after " +
              std::to_string(tokens) + " of its 3 tokens (head relation tail)");
}

bool scan_triple(const InputFile& in, long number, TripleNames& names) {
  if (!scan_token(in, "triple", number)) return false;
  names.head = buf;
  if (!scan_token(in, "triple", number)) throw_partial_triple(in, number, 1);
  names.relation = buf;
  if (!scan_token(in, "triple", number)) throw_partial_triple(in, number, 2);
  names.tail = buf;
  return true;
}

void read_training_triples(const InputFile& in, Train& train, std::ostream& out) {
  TripleNames names;
  for (long number = 1; scan_triple(in, number, names); ++number) {
    const std::string& head = names.head;
    const std::string& relation = names.relation;
    const std::string& tail = names.tail;
    if (number == 1 && head.rfind("\xEF\xBB\xBF", 0) == 0)
      warn(in.path() + ": the first name begins with a UTF-8 byte order mark, which stays part of it "
           "(save the file without one)");

    // Both tests come before the lookups below, which enter a missing name
    // with id 0: a triple of one unlisted name on both sides reports it twice.
    if (entity2id.count(head) == 0) out << "miss entity:" << head << std::endl;
    if (entity2id.count(tail) == 0) out << "miss entity:" << tail << std::endl;
    if (relation2id.count(relation) == 0) {
      relation2id[relation] = relation_num;
      relation_num++;
    }
    int h = entity2id[head];
    int t = entity2id[tail];
    int r = relation2id[relation];
    left_entity[r][h].push_back(t);
    right_entity[r][t].push_back(h);
    train.add(h, t, r);
  }
}

// total / heads over one side's map of relation r, in double arithmetic.
static double mean_per_entity(std::map<int, std::vector<int>>& side) {
  double entities = 0;
  double total = 0;
  for (auto& entry : side) {
    entities += 1.0;
    total += entry.second.size();
  }
  return total / entities;
}

void compute_relation_means() {
  for (int r = 0; r < relation_num; ++r) left_mean[r] = mean_per_entity(left_entity[r]);
  for (int r = 0; r < relation_num; ++r) right_mean[r] = mean_per_entity(right_entity[r]);
}
