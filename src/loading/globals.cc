#include "loading/globals.h"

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
int relation_number = 11;
int matrix_n = 20;
