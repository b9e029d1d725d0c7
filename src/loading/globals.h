// The tables that loading fills and training reads. They live for the whole
// run; loading writes them once, before the first epoch.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace kgsparse {

// Pattern row i of relation r lists the entity components k whose matrix
// entries A[r][k][i] take part in relation-space component i.
using PatternTable = std::vector<std::vector<std::vector<int>>>;

// relation id -> entity on one side -> the entities met with it on the other
// side, one entry per triple (repeats stay).
using RelationNeighbours = std::map<int, std::map<int, std::vector<int>>>;

inline constexpr int kBufSize = 100000;

extern std::map<std::string, int> entity2id;
extern std::map<std::string, int> relation2id;
extern int entity_num;
extern int relation_num;
extern char buf[kBufSize];

extern RelationNeighbours left_entity;    // relation -> head -> tails
extern RelationNeighbours right_entity;   // relation -> tail -> heads
extern std::map<int, double> left_mean;   // tails per head
extern std::map<int, double> right_mean;  // heads per tail

extern PatternTable sparse_id_l;  // head side
extern PatternTable sparse_id_r;  // tail side
extern int relation_number;       // relations the pattern files hold: at least 11
extern int matrix_n;              // pattern rows per relation: at least 20

// Empties every table above and gives the pattern tables their plain
// extent, for another load in the same process.
void reset_loading_globals();

}  // namespace kgsparse
