/*
 * Defines the tables that loading fills and clears them for another load. At program start the
 * pattern tables have no rows until trainer_main shapes them, whereas a reset leaves them shaped.
 */
#include "loading/globals.h"

#include "util/shape_limits.h"

namespace kgsparse {

std::map<std::string, int> entity2id;
std::map<std::string, int> relation2id;
int entity_num = 0;
int relation_num = 0;
char buf[kBufSize];

RelationNeighbours left_entity;
RelationNeighbours right_entity;
std::map<int, double> left_mean;
std::map<int, double> right_mean;

PatternTable sparse_id_l;
PatternTable sparse_id_r;
int relation_number = kPatternRelationsAtLeast;
int matrix_n = kPatternRowsAtLeast;

void reset_loading_globals() {
  entity2id.clear();
  relation2id.clear();
  entity_num = 0;
  relation_num = 0;
  left_entity.clear();
  right_entity.clear();
  left_mean.clear();
  right_mean.clear();
  // Both extents go back first, because the assigns below size the pattern tables from them, with
  // every row present but empty.
  relation_number = kPatternRelationsAtLeast;
  matrix_n = kPatternRowsAtLeast;
  sparse_id_l.clear();
  sparse_id_r.clear();
  sparse_id_l.assign(relation_number, std::vector<std::vector<int>>(matrix_n));
  sparse_id_r.assign(relation_number, std::vector<std::vector<int>>(matrix_n));
}

}  // namespace kgsparse
