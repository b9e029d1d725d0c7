/*
 * Loads what judging a model needs into process-wide state: the triples go into an EvalData, while
 * the pattern tables and the model's vectors and matrices go into globals. load_eval_data comes
 * first, because its entity and relation counts shape the tables that load_epoch and
 * load_start_vectors fill. Both of these write into the same train, so each load replaces the
 * model before it.
 */
#include "eval/model_files.h"

#include <fstream>
#include <sstream>

#include "loading/globals.h"
#include "loading/patterns.h"
#include "loading/start_vectors.h"
#include "model/train.h"
#include "util/error.h"
#include "util/shape_limits.h"

namespace {

void read_table(const std::string& path, std::span<double> values) {
  require_regular_file(path);
  InputFile in(path);
  StartVectorReader reader(in, static_cast<long>(values.size()));
  reader.read(values);
  reader.finish();
}

// Must run before a table is read, as the loaders take their spans from the shapes set here.
// load_start_vectors reads no matrix files, so the identity matrices set here are the ones its
// model keeps.
void size_model(int size, const EvalData& data) {
  entity_num = static_cast<int>(data.entities.size());
  relation_num = static_cast<int>(data.relations.size());
  train.entity_dim = size;
  train.relation_dim = size;
  train.entity2vec.assign(entity_num, size, 0.0);
  train.relation2vec.assign(relation_num, size, 0.0);
  train.A_h.assign_identity(relation_num, size, size);
  train.A_t.assign_identity(relation_num, size, size);
}

// Method and epoch are joined with no separator: folder "out", prefix "A_h.", method "bern" and
// epoch 3 give "out/A_h.bern3".
std::string epoch_file(const std::string& folder, const char* prefix, const std::string& method, int epoch) {
  return folder + "/" + prefix + method + std::to_string(epoch);
}

}  // namespace

EvalData load_eval_data(const std::string& data_dir, int size) {
  EvalData d;
  TrainingData training = read_training_data(data_dir);
  d.entities = std::move(training.entities);
  d.relations = std::move(training.relations);
  d.train = std::move(training.train);
  d.valid = read_data_triples(data_dir + "/valid.txt", d.entities, d.relations);
  d.test = read_data_triples(data_dir + "/test.txt", d.entities, d.relations);
  // The pattern files hold at least the plain extent, more for a larger
  // graph or size, as the trainer reads them.
  relation_number = pattern_file_relations(static_cast<int>(d.relations.size()));
  matrix_n = pattern_file_rows(size);
  // Emptied before shaping, so that a second call, perhaps for another size, keeps no rows of the
  // earlier one.
  sparse_id_l.clear();
  sparse_id_r.clear();
  shape_pattern_table(sparse_id_l, matrix_n);
  shape_pattern_table(sparse_id_r, matrix_n);
  for (auto [name, table] : {std::pair{"/set_num_l.txt", &sparse_id_l}, std::pair{"/set_num_r.txt", &sparse_id_r}}) {
    InputFile in(data_dir + name);
    read_pattern_file(in, *table);
    // Checked against the real relation count and size, not the extents the tables were shaped to,
    // which may be larger.
    check_pattern_indices(in, *table, static_cast<int>(d.relations.size()), size);
  }
  return d;
}

// The size is the number of blank-separated words on the first line, so "0.1 0.2 0.3" gives 3 and
// an empty file gives 0. The words are not parsed as numbers here.
int epoch_size(const std::string& folder, const std::string& method, int epoch) {
  std::string path = epoch_file(folder, "relation2vec.", method, epoch);
  require_regular_file(path);
  std::ifstream in(path);
  if (!in) throw Error(path + ": cannot open: " + system_reason());
  std::string line;
  std::getline(in, line);
  std::istringstream values(line);
  int size = 0;
  for (std::string v; values >> v;) ++size;
  if (size > kLargestSize)
    throw Error(path + ": " + std::to_string(size) + " values per line; the size is at most " +
                std::to_string(kLargestSize));
  return size;
}

void load_epoch(const std::string& folder, const std::string& method, int epoch, int size, const EvalData& data) {
  const int found = epoch_size(folder, method, epoch);
  // Compared before size_model runs, so a mismatch throws while train still holds the previous
  // model.
  if (found != size)
    throw Error(epoch_file(folder, "relation2vec.", method, epoch) + ": " + std::to_string(found) +
                " values per line, but the model judged is of size " + std::to_string(size));
  size_model(size, data);
  read_table(epoch_file(folder, "relation2vec.", method, epoch), {train.relation2vec.data(), train.relation2vec.count()});
  read_table(epoch_file(folder, "entity2vec.", method, epoch), {train.entity2vec.data(), train.entity2vec.count()});
  read_table(epoch_file(folder, "A_h.", method, epoch), {train.A_h.data(), train.A_h.count()});
  read_table(epoch_file(folder, "A_t.", method, epoch), {train.A_t.data(), train.A_t.count()});
}

void load_start_vectors(const std::string& data_dir, int size, const EvalData& data) {
  size_model(size, data);
  read_table(data_dir + "/relation2vec.bern", {train.relation2vec.data(), train.relation2vec.count()});
  InputFile in(data_dir + "/entity2vec.bern");
  StartVectorReader reader(in, static_cast<long>(train.entity2vec.count()));
  // As the trainer starts: each entity vector clamped to the unit ball.
  for (int e = 0; e < entity_num; ++e) {
    // One reader runs through the whole file, a row per entity, so each vector can be clamped as
    // soon as it is read.
    reader.read(train.entity2vec[e]);
    train.norm(train.entity2vec[e]);
  }
  reader.finish();
}
