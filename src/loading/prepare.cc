#include "loading/prepare.h"

#include <cstdio>
#include <iostream>

#include "loading/globals.h"
#include "loading/patterns.h"
#include "loading/triples.h"
#include "loading/vocabulary.h"
#include "model/train.h"

std::string data_dir = "../data";

void prepare() {
  FILE* entity_file = std::fopen((data_dir + "/entity2id.txt").c_str(), "r");
  FILE* relation_file = std::fopen((data_dir + "/relation2id.txt").c_str(), "r");
  entity_num = read_id_file(entity_file, entity2id);
  relation_num = read_id_file(relation_file, relation2id);
  std::fclose(entity_file);
  std::fclose(relation_file);

  FILE* train_file = std::fopen((data_dir + "/train.txt").c_str(), "r");
  read_training_triples(train_file, train, std::cout);
  compute_relation_means();
  std::fclose(train_file);

  FILE* head_patterns = std::fopen((data_dir + "/set_num_l.txt").c_str(), "r");
  read_pattern_file(head_patterns, sparse_id_l);
  std::fclose(head_patterns);
  FILE* tail_patterns = std::fopen((data_dir + "/set_num_r.txt").c_str(), "r");
  read_pattern_file(tail_patterns, sparse_id_r);
  std::fclose(tail_patterns);

  std::cout << "relation_num=" << relation_num << std::endl;
  std::cout << "entity_num=" << entity_num << std::endl;
}
