/*
 * Loads the data folder into the globals in an order the steps depend on. The id files come first
 * because the triples resolve their names through them. The training file may still add relations,
 * so relation_num is final only after it, and the pattern rows are checked against that final
 * count.
 */
#include "loading/prepare.h"

#include <iostream>

#include "loading/globals.h"
#include "loading/patterns.h"
#include "loading/training_checks.h"
#include "loading/triples.h"
#include "loading/vocabulary.h"
#include "model/train.h"
#include "util/error.h"

std::string data_dir = "../data";
int model_size = 20;

namespace {

void read_vocabularies() {
  InputFile entity_file(data_dir + "/entity2id.txt");
  InputFile relation_file(data_dir + "/relation2id.txt");
  entity_num = read_id_file(entity_file, entity2id);
  check_ids(entity_file, entity2id, entity_num);
  relation_num = read_id_file(relation_file, relation2id);
  check_ids(relation_file, relation2id, relation_num);
}

void read_training_file() {
  // Taken before the triples are read, because a relation name the id file lacks raises
  // relation_num. With 10 listed and 12 afterwards, the message can say that 2 names were
  // unlisted.
  int listed_relations = relation_num;
  InputFile train_file(data_dir + "/train.txt");
  read_training_triples(train_file, train, std::cout);
  compute_relation_means();
  if (relation_num > relation_number) {
    std::string count = std::to_string(relation_num) + " relations, but the pattern files hold " +
                        std::to_string(relation_number);
    // The id file is named when it alone exceeds the pattern files; otherwise the names added by
    // the training file tipped the count over.
    if (listed_relations > relation_number) throw Error(data_dir + "/relation2id.txt: " + count);
    throw Error(train_file.path() + ": " + std::to_string(relation_num - listed_relations) +
                " relation names that relation2id.txt lacks make " + count);
  }
  check_training_data(train, train_file.path());
}

void read_patterns(const std::string& name, PatternTable& table) {
  InputFile file(data_dir + "/" + name);
  read_pattern_file(file, table);
  check_pattern_indices(file, table, relation_num, model_size);
}

}  // namespace

void prepare() {
  read_vocabularies();
  read_training_file();
  read_patterns("set_num_l.txt", sparse_id_l);
  read_patterns("set_num_r.txt", sparse_id_r);
  std::cout << "relation_num=" << relation_num << std::endl;
  std::cout << "entity_num=" << entity_num << std::endl;
}
