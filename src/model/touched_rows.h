// The rows that a batch's samples touched on one thread: each entity and
// relation once, in the order first touched, for the copy-back at the
// batch's end (the rows no sample touched are equal in both sets already).
#pragma once

#include <vector>

namespace kgsparse {

class TouchedRows {
 public:
  // For entities entities and relations relations, none touched.
  void reset(int entities, int relations) {
    entity_touched_.assign(entities, 0);
    relation_touched_.assign(relations, 0);
    entities_.clear();
    entities_.reserve(entities);
    relations_.clear();
    relations_.reserve(relations);
  }
  void touch_entity(int e) {
    if (!entity_touched_[e]) {
      entity_touched_[e] = 1;
      entities_.push_back(e);
    }
  }
  void touch_relation(int r) {
    if (!relation_touched_[r]) {
      relation_touched_[r] = 1;
      relations_.push_back(r);
    }
  }
  const std::vector<int>& entities() const { return entities_; }
  const std::vector<int>& relations() const { return relations_; }
  // None touched again, after the copy-back.
  void clear() {
    for (int r : relations_) relation_touched_[r] = 0;
    for (int e : entities_) entity_touched_[e] = 0;
    relations_.clear();
    entities_.clear();
  }

 private:
  std::vector<char> entity_touched_;
  std::vector<int> entities_;
  std::vector<char> relation_touched_;
  std::vector<int> relations_;
};

}  // namespace kgsparse
