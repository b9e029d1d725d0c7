/*
 * Loads a data folder and a model's files into memory and refuses files whose shape does not fit.
 * load_eval_data comes first, because its entity and relation counts and its patterns size the
 * model in size_model; load_epoch or load_start_vectors then fills the model's vectors and
 * matrices in place. The remaining functions answer questions about a folder, such as its method,
 * its epochs or its vector size, from file names or from the number of values on a line.
 */
#include "common/model_files.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "loading/data_files.h"
#include "loading/globals.h"
#include "loading/patterns.h"
#include "model/epoch_files.h"
#include "model/model_binary.h"
#include "model/model.h"
#include "model/start_vectors.h"
#include "util/error.h"
#include "util/number_text.h"
#include "util/shape_limits.h"
#include "util/vector_math.h"

namespace kgsparse {

namespace {

// One value of a model file: the decimal text the trainer writes, read by
// from_chars (the double strtod gives, read many times faster), anything else
// as parse_real reads it.
bool read_value(const char* first, const char* last, double& v) {
  // from_chars takes no leading plus sign and reports a value out of range as an error; such text,
  // like text with characters left over, goes on to parse_real.
  const auto [end, error] = std::from_chars(first, last, v);
  // from_chars also accepts "inf" and "nan", which isfinite turns away here.
  if (error == std::errc() && end == last) return std::isfinite(v);
  return parse_real(std::string(first, last), v);
}

// A model file of exactly lines lines of per_line finite numbers each, as
// the trainer writes them; anything else is refused with file and line.
void read_model_file(const std::string& path, long lines, long per_line, std::span<double> values) {
  require_regular_file(path);
  std::ifstream in(path);
  if (!in) throw file_error(path, "cannot open");
  long line_number = 0;
  std::size_t at = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
  for (std::string line; std::getline(in, line);) {
    ++line_number;
    // Checked before the line's values are stored, since a surplus line would be written past the
    // end of values, which has room for lines * per_line numbers.
    if (line_number > lines)
      throw Error(path + ": holds more than the " + std::to_string(lines) + " lines expected (a model of other data?)");
    long count = 0;
    const char* p = line.data();
    const char* end = p + line.size();
    for (;; ++count) {
      while (p < end && blank(*p)) ++p;
      if (p == end) break;
      const char* field = p;
      while (p < end && !blank(*p)) ++p;
      double v = 0;
      // Surplus fields are counted but neither parsed nor stored: with per_line 3, a line of 5
      // fields stores three values and is then refused with the count 5.
      if (count >= per_line) continue;
      if (!read_value(field, p, v))
        throw Error(path + ": line " + std::to_string(line_number) + ": '" + std::string(field, p) +
                    "' is not a finite number");
      values[at + count] = v;
    }
    if (count != per_line)
      throw Error(path + ": line " + std::to_string(line_number) + ": " + std::to_string(count) + " values, expected " +
                  std::to_string(per_line));
    at += per_line;
  }
  // Too few lines show only at the end of the file, when part of values is already overwritten, so
  // after an Error the model must not be used.
  if (line_number != lines)
    throw Error(path + ": holds " + std::to_string(line_number) + " lines, expected " + std::to_string(lines));
}

void size_model(Model& model, int size, const EvalData& data) {
  model.assign(static_cast<int>(data.entities.size()), static_cast<int>(data.relations.size()), size, data.patterns);
}

std::string epoch_path(const std::string& folder, const char* stem, const std::string& method, int epoch) {
  return folder + "/" + epoch_file::name(stem, method, epoch);
}

}  // namespace

EvalData load_eval_data(const std::string& data_dir, int size) {
  EvalData d;
  TrainingData training = read_training_data(data_dir);
  d.entities = std::move(training.entities);
  d.relations = std::move(training.relations);
  d.train = std::move(training.train);
  d.valid = read_data_triples(data_file::path(data_dir, data_file::kValid), d.entities, d.relations);
  d.test = read_data_triples(data_file::path(data_dir, data_file::kTest), d.entities, d.relations);
  // The pattern files hold at least the plain extent, more for a larger
  // graph or size, as the trainer reads them.
  const int file_relations = pattern_file_relations(static_cast<int>(d.relations.size()));
  const int file_rows = pattern_file_rows(size);
  auto patterns = std::make_shared<SparsePatterns>();
  for (auto [name, table] :
       {std::pair{data_file::kHeadPatterns, &patterns->head}, std::pair{data_file::kTailPatterns, &patterns->tail}}) {
    shape_pattern_table(*table, file_relations, file_rows);
    InputFile in(data_file::path(data_dir, name));
    // The table is shaped to the file's extent, which can be larger than the data needs, so the
    // check below is given the real relation count and size instead.
    std::vector<WideIndex> wide = read_pattern_file(in, *table);
    check_pattern_indices(in, *table, wide, static_cast<int>(d.relations.size()), size);
  }
  // From here on the tables are reached through a pointer to const, because every model sized from
  // this data shares them.
  d.patterns = std::move(patterns);
  return d;
}

std::string epoch_method(const std::string& folder) {
  bool found[2] = {false, false};
  std::error_code error;
  // With the error argument, a folder that cannot be opened gives an empty loop instead of an
  // exception, and so an empty method.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (const auto parts = epoch_file::parse(name, epoch_file::kRelations))
      found[parts->method == "bern" ? 0 : 1] = true;
  }
  // Equal flags mean that neither method or both were found, and both cases give the empty text.
  return found[0] == found[1] ? "" : found[0] ? "bern" : "unif";
}

void check_epoch_exists(const std::string& folder, const std::string& method, int epoch) {
  const std::string path = epoch_path(folder, epoch_file::kRelations, method, epoch);
  std::error_code error;
  if (std::filesystem::exists(path, error)) return;
  std::vector<long> there;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const auto digits = epoch_file::digits_after(entry.path().filename().string(), epoch_file::kRelations + method);
    // Fewer than ten digits means at most 999999999, which stol can hold in a long of any
    // platform; longer numbers are left out of the list.
    if (digits && digits->size() < 10) there.push_back(std::stol(*digits));
  }
  std::sort(there.begin(), there.end());
  std::string list;
  for (std::size_t n = 0; n < there.size(); ++n) {
    // More than ten epochs are shortened to the first five and the last five. With epochs 1 to 12,
    // n jumps from 5 to 7 and the list reads 1, 2, 3, 4, 5, ..., 8, 9, 10, 11, 12.
    if (n == 5 && there.size() > 10) {
      list += ", ...";
      n = there.size() - 5;
    }
    list += (list.empty() ? "" : ", ") + std::to_string(there[n]);
  }
  throw Error(
      path + ": no such epoch file; " +
      (there.empty() ? folder + " holds no " + method + " epochs" : folder + " holds " + method + " epochs " + list));
}

int epoch_size(const std::string& folder, const std::string& method, int epoch) {
  std::string path = epoch_path(folder, epoch_file::kRelations, method, epoch);
  require_regular_file(path);
  std::ifstream in(path);
  if (!in) throw file_error(path, "cannot open");
  std::string line;
  std::getline(in, line);
  std::istringstream values(line);
  int size = 0;
  // Counts words without checking that they are numbers, which is left to the full read; an empty
  // file gives 0.
  for (std::string v; values >> v;) ++size;
  if (size > kLargestSize)
    throw Error(path + ": " + std::to_string(size) + " values per line; the size is at most " +
                std::to_string(kLargestSize));
  return size;
}

int start_vector_size(const std::string& data_dir) {
  const std::string path = data_file::path(data_dir, data_file::kEntityStart);
  require_regular_file(path);
  std::ifstream in(path);
  if (!in) throw file_error(path, "cannot open");
  long size = -1, lines = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream values(line);
    long count = 0;
    for (std::string v; values >> v;) ++count;
    if (count == 0) continue;
    // lines++ yields the count before this line, so the first non-empty line sets size and each
    // later one is compared with it.
    if (lines++ > 0 && count != size) return -1;
    size = count;
  }
  // A size above kLargestSize gives -1 here, where epoch_size throws, so callers must handle -1 as
  // an ordinary answer.
  return lines >= 2 && size <= kLargestSize ? static_cast<int>(size) : -1;
}

void load_epoch(Model& model, const std::string& folder, const std::string& method, int epoch, int size,
                const EvalData& data) {
  // Compared before size_model runs, so an epoch of another size is refused while the model still
  // has its old contents.
  const int found = epoch_size(folder, method, epoch);
  if (found != size)
    throw Error(epoch_path(folder, epoch_file::kRelations, method, epoch) + ": " + std::to_string(found) +
                " values per line, but the model judged is of size " + std::to_string(size));
  size_model(model, size, data);
  // The binary copy, when the run saved one and the text files are still
  // those it copies, loads in a fraction of the time and to the same bits.
  std::array<std::string, 4> text_paths;
  for (std::size_t f = 0; f < 4; ++f) text_paths[f] = epoch_path(folder, epoch_file::kStems[f], method, epoch);
  // When this returns false, the text files below fill the vectors and matrices instead.
  if (read_model_binary(epoch_path(folder, epoch_file::kModel, method, epoch), epoch, text_paths, model)) return;
  const long relations = model.relation2vec.size();
  read_model_file(epoch_path(folder, epoch_file::kRelations, method, epoch), relations, size,
                  {model.relation2vec.data(), model.relation2vec.count()});
  read_model_file(epoch_path(folder, epoch_file::kEntities, method, epoch), model.entity2vec.size(), size,
                  {model.entity2vec.data(), model.entity2vec.count()});
  // Each relation has a square matrix written row by row, so 10 relations of size 50 need 500
  // lines of 50 values.
  read_model_file(epoch_path(folder, epoch_file::kHeadMatrices, method, epoch), relations * size, size,
                  {model.A_h.data(), model.A_h.count()});
  read_model_file(epoch_path(folder, epoch_file::kTailMatrices, method, epoch), relations * size, size,
                  {model.A_t.data(), model.A_t.count()});
}

bool holds_start_matrices(const std::string& data_dir) {
  std::error_code error;
  // Both files are needed, and a lookup that fails counts as a missing file instead of throwing.
  return std::filesystem::exists(data_file::path(data_dir, data_file::kHeadMatrixStart), error) &&
         std::filesystem::exists(data_file::path(data_dir, data_file::kTailMatrixStart), error);
}

void load_start_vectors(Model& model, const std::string& data_dir, int size, const EvalData& data) {
  size_model(model, size, data);
  const std::string relation_path = data_file::path(data_dir, data_file::kRelationStart);
  require_regular_file(relation_path);
  InputFile relation_file(relation_path);
  StartVectorReader relations(relation_file, static_cast<long>(model.relation2vec.count()));
  // The relation vectors are read in one piece and are not clamped here, unlike the entity vectors
  // below, which are read one at a time for that purpose.
  relations.read({model.relation2vec.data(), model.relation2vec.count()});
  relations.finish();
  InputFile in(data_file::path(data_dir, data_file::kEntityStart));
  StartVectorReader reader(in, static_cast<long>(model.entity2vec.count()));
  // As the trainer starts: each entity vector clamped to the unit ball.
  for (int e = 0; e < model.entity2vec.size(); ++e) {
    reader.read(model.entity2vec[e]);
    clamp_to_unit_ball(model.entity2vec[e]);
  }
  reader.finish();
  // Without both files the matrices stay as size_model set them.
  if (!holds_start_matrices(data_dir)) return;
  const long rows = model.relation2vec.size() * static_cast<long>(size);
  read_model_file(data_file::path(data_dir, data_file::kHeadMatrixStart), rows, size,
                  {model.A_h.data(), model.A_h.count()});
  read_model_file(data_file::path(data_dir, data_file::kTailMatrixStart), rows, size,
                  {model.A_t.data(), model.A_t.count()});
}

}  // namespace kgsparse
