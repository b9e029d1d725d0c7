#include "driver/prepare.h"

#include <filesystem>
#include <iostream>
#include <string>

#include "loading/data_files.h"
#include "loading/globals.h"
#include "loading/input_fingerprint.h"
#include "loading/patterns.h"
#include "loading/training_checks.h"
#include "loading/triples.h"
#include "loading/vocabulary.h"
#include "model/train.h"
#include "util/error.h"
#include "util/run_settings.h"
#include "util/shape_limits.h"

namespace kgsparse {

namespace {

// Refuses a missing input file of the data folder, naming the tool that
// makes it.
void require_input(const std::string& name) {
  const std::string path = data_file::path(run_settings.data_dir, name.c_str());
  std::error_code error;
  if (std::filesystem::exists(path, error)) return;
  const std::string& dir = run_settings.data_dir;
  std::string advice = "import the triples with kgsparse-import --input FOLDER --output " + dir;
  if (name == data_file::kHeadPatterns || name == data_file::kTailPatterns)
    advice = "make the patterns with kgsparse-patterns --data " + dir;
  if (name == data_file::kEntityStart || name == data_file::kRelationStart)
    advice = "make the start vectors with kgsparse-init --data " + dir;
  throw Error(ErrorKind::file, path + ": cannot open: No such file or directory; " + advice);
}

void read_vocabularies() {
  std::error_code error;
  if (!std::filesystem::is_directory(run_settings.data_dir, error))
    throw Error(ErrorKind::file, run_settings.data_dir + ": no such data folder" +
                (run_settings.data_dir == "../data" ? "; give the folder of the input files with -data DIR" : ""));
  for (const char* name : data_file::kTrainerInputs) require_input(name);
  InputFile entity_file(data_file::path(run_settings.data_dir, data_file::kEntityIds));
  InputFile relation_file(data_file::path(run_settings.data_dir, data_file::kRelationIds));
  WideIds wide_entities, wide_relations;
  entity_num = read_id_file(entity_file, entity2id, &wide_entities);
  check_ids(entity_file, entity2id, entity_num, wide_entities);
  relation_num = read_id_file(relation_file, relation2id, &wide_relations);
  check_ids(relation_file, relation2id, relation_num, wide_relations);
}

// Refuses a model whose tables would not fit the machine, before they are made.
void check_memory(const std::string& train_path) {
  const std::uint64_t need = training_bytes(relation_num, entity_num, run_settings.size);
  const std::uint64_t have = physical_memory_bytes();
  if (have != 0 && need > have)
    throw Error(train_path + ": " + std::to_string(relation_num) + " relations and " + std::to_string(entity_num) +
                " entities at size " + std::to_string(run_settings.size) + " need " + std::to_string(need) +
                " bytes of tables, more than the machine's " + std::to_string(have));
}

void read_training_file() {
  InputFile train_file(data_file::path(run_settings.data_dir, data_file::kTrain));
  // A partitioned run keeps no table of neighbours or known triples: its
  // buckets hold the triples, and its memory is the partitions'.
  const bool partitioned = run_settings.partitions > 0;
  read_training_triples(train_file, train, std::cout, partitioned);
  if (!partitioned) compute_relation_means();
  if (!partitioned) check_memory(train_file.path());
  // A partitioned run checks its buckets instead, once it has made them.
  if (run_settings.partitions == 0) check_training_data(train, train_file.path(), run_settings.batches);
}

// The pattern files hold a record for every relation of the graph and every
// component of the size, at least the plain 11 x 20.
void shape_patterns() {
  relation_number = pattern_file_relations(relation_num);
  matrix_n = pattern_file_rows(run_settings.size);
  shape_pattern_table(sparse_id_r, relation_number, matrix_n);
  shape_pattern_table(sparse_id_l, relation_number, matrix_n);
}

// Rows that training reads but that list nothing leave their projection
// component 0 for the whole run: said once per file, with the first few.
void warn_of_empty_rows(const InputFile& file, const PatternTable& table) {
  long empty = 0;
  std::string first;
  for (int r = 0; r < relation_num; ++r)
    for (int i = 0; i < run_settings.size; ++i)
      if (table[r][i].empty() && empty++ < 5)
        first +=
            (first.empty() ? "" : ", ") + std::string("relation ") + std::to_string(r) + " row " + std::to_string(i);
  if (empty == 0) return;
  warn(file.path() + ": " + std::to_string(empty) + " of the rows that training reads are empty (" + first +
       (empty > 5 ? ", ..." : "") + "): their projection components stay 0 (patterns made for a smaller -size?)");
}

void read_patterns(const std::string& name, PatternTable& table) {
  InputFile file(run_settings.data_dir + "/" + name);
  std::vector<WideIndex> wide = read_pattern_file(file, table);
  check_pattern_indices(file, table, wide, relation_num, run_settings.size);
  warn_of_empty_rows(file, table);
}

}  // namespace

void prepare() {
  read_vocabularies();
  read_training_file();
  shape_patterns();
  read_patterns(data_file::kHeadPatterns, sparse_id_l);
  read_patterns(data_file::kTailPatterns, sparse_id_r);
  // The files as they were read, not as they may stand at the first save.
  if (run_settings.checkpoint) run_settings.inputs = fingerprint_inputs(run_settings.data_dir);
  std::cout << "relation_num=" << relation_num << std::endl;
  std::cout << "entity_num=" << entity_num << std::endl;
}

}  // namespace kgsparse
