#include "loading/triples.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "loading/globals.h"
#include "loading/token_scan.h"
#include "loading/training_triples.h"
#include "util/error.h"

namespace kgsparse {

void TrainingTriples::add(int head, int tail, int relation) {
  triple_head.push_back(head);
  triple_relation.push_back(relation);
  triple_tail.push_back(tail);
  known_triples[std::make_pair(head, relation)][tail] = 1;
}

[[noreturn]] static void throw_partial_triple(const InputFile& in, long number, int tokens) {
  throw Error(in.path() + ": triple " + std::to_string(number) + ": the file ends after " + std::to_string(tokens) +
              " of its 3 tokens (head relation tail)");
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

// Fills one side's maps (relation -> entity -> the entities met with it on
// the other side) from (relation, entity, other) triples in file order.
// Sorted by relation and entity, file order kept within each, the triples
// fill every map from its end, without a search down the tree.
static void add_neighbours(RelationNeighbours& side, std::vector<std::array<int, 3>>& triples) {
  std::stable_sort(triples.begin(), triples.end(),
                   [](const auto& a, const auto& b) { return a[0] != b[0] ? a[0] < b[0] : a[1] < b[1]; });
  std::map<int, std::vector<int>>* of_relation = nullptr;
  std::vector<int>* others = nullptr;
  for (std::size_t n = 0; n < triples.size(); ++n) {
    const auto [relation, entity, other] = triples[n];
    const bool new_relation = n == 0 || relation != triples[n - 1][0];
    if (new_relation) of_relation = &side[relation];
    if (new_relation || entity != triples[n - 1][1])
      others = &of_relation->try_emplace(of_relation->end(), entity)->second;
    others->push_back(other);
  }
}

// Fills known_triples from (head, relation, tail) triples: sorted, each set
// entry goes in at the end of its map, without a search down the tree. The
// maps end as the triples' adds in file order leave them.
static void add_known_triples(TrainingTriples& train, std::vector<std::array<int, 3>>& triples) {
  std::sort(triples.begin(), triples.end());
  std::map<int, int>* tails = nullptr;
  for (std::size_t n = 0; n < triples.size(); ++n) {
    const auto [head, relation, tail] = triples[n];
    if (n == 0 || head != triples[n - 1][0] || relation != triples[n - 1][1])
      tails = &train.known_triples.try_emplace(train.known_triples.end(), std::make_pair(head, relation))->second;
    if (n == 0 || triples[n] != triples[n - 1]) tails->emplace_hint(tails->end(), tail, 1);
  }
}

// The entity ids by name, hashed: millions of names are looked up once per
// triple side. A view of entity2id, which stays the table of record: a name
// it gains (an unlisted one, entered with id 0) is added here too.
class EntityLookup {
 public:
  EntityLookup() {
    ids_.reserve(entity2id.size());
    for (auto it = entity2id.begin(); it != entity2id.end(); ++it) ids_.emplace(it->first, it);
  }
  std::map<std::string, int>::iterator find(const std::string& name) const {
    auto it = ids_.find(name);
    return it == ids_.end() ? entity2id.end() : it->second;
  }
  std::map<std::string, int>::iterator enter(const std::string& name) {
    auto it = entity2id.try_emplace(name, 0).first;
    ids_.emplace(it->first, it);
    return it;
  }

 private:
  std::unordered_map<std::string_view, std::map<std::string, int>::iterator> ids_;
};

// Sets left_mean and right_mean from (relation, entity) pairs of one side
// and the other, as compute_relation_means does from the maps: the count
// of a relation's triples over the count of its distinct entities, both
// whole numbers in double arithmetic.
static void means_from_pairs(std::vector<std::array<int, 3>>& by_entity, std::map<int, double>& mean) {
  std::sort(by_entity.begin(), by_entity.end(),
            [](const auto& a, const auto& b) { return a[0] != b[0] ? a[0] < b[0] : a[1] < b[1]; });
  std::vector<double> entities(static_cast<std::size_t>(relation_num), 0.0), total(entities);
  for (std::size_t n = 0; n < by_entity.size(); ++n) {
    const auto [relation, entity, other] = by_entity[n];
    if (n == 0 || relation != by_entity[n - 1][0] || entity != by_entity[n - 1][1]) entities[relation] += 1.0;
    total[relation] += 1.0;
  }
  for (int r = 0; r < relation_num; ++r) mean[r] = total[r] / entities[r];
}

void read_training_triples(const InputFile& in, TrainingTriples& train, std::ostream& out, bool lean) {
  TripleNames names;
  EntityLookup entities;
  // The per-relation maps and the known triples are filled once the file is read.
  std::vector<std::array<int, 3>> by_head;  // relation, head, tail
  std::vector<std::array<int, 3>> by_tail;  // relation, tail, head
  std::vector<std::array<int, 3>> known;    // head, relation, tail
  for (long number = 1; scan_triple(in, number, names); ++number) {
    const std::string& head = names.head;
    const std::string& relation = names.relation;
    const std::string& tail = names.tail;
    if (number == 1 && head.rfind("\xEF\xBB\xBF", 0) == 0)
      warn(in.path() +
           ": the first name begins with a UTF-8 byte order mark, which stays part of it "
           "(save the file without one)");

    // Both tests come before the lookups below, which enter a missing name
    // with id 0: a triple of one unlisted name on both sides reports it twice.
    auto head_id = entities.find(head);
    auto tail_id = entities.find(tail);
    if (head_id == entity2id.end()) out << "miss entity:" << head << std::endl;
    if (tail_id == entity2id.end()) out << "miss entity:" << tail << std::endl;
    auto relation_id = relation2id.try_emplace(relation, relation_num);
    if (relation_id.second) relation_num++;
    if (head_id == entity2id.end()) head_id = entities.enter(head);
    if (tail_id == entity2id.end()) tail_id = entities.enter(tail);  // the head's own entry, when the same name
    const int h = head_id->second;
    const int t = tail_id->second;
    const int r = relation_id.first->second;
    by_head.push_back({r, h, t});
    by_tail.push_back({r, t, h});
    train.triple_head.push_back(h);
    train.triple_relation.push_back(r);
    train.triple_tail.push_back(t);
    known.push_back({h, r, t});
  }
  if (lean) {
    std::vector<std::array<int, 3>>().swap(known);
    means_from_pairs(by_head, left_mean);
    std::vector<std::array<int, 3>>().swap(by_head);
    means_from_pairs(by_tail, right_mean);
    return;
  }
  add_known_triples(train, known);
  add_neighbours(left_entity, by_head);
  add_neighbours(right_entity, by_tail);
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

}  // namespace kgsparse
