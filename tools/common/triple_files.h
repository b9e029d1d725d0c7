// Readers and writers of triple files by line, for the companion tools: the
// labelled layout of the benchmarks ("head relation tail" with an optional
// label 1 or -1), the numbered layout of other toolkits (a count line, then
// ids), and the trainer's data folder. Errors name the file and the line.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "util/atomic_file.h"

namespace kgsparse {

struct NamedTriple {
  std::string head;
  std::string relation;
  std::string tail;
  int label = 1;
  long line = 0;           // of its file, when read from one
  unsigned rewritten = 0;  // kRewrittenHead | ...: the names whose spaces spaces_to rewrote
};

inline constexpr unsigned kRewrittenHead = 1, kRewrittenRelation = 2, kRewrittenTail = 4;

// The longest line the triple readers take, in bytes: three names of the
// longest the trainer takes and a label, with room to spare. A longer line
// is refused as soon as it is seen, without being held.
inline constexpr std::size_t kLongestLine = 400000;

struct IdTriple {
  int head;
  int relation;
  int tail;
  int label = 1;
};

// Reads "a b c" lines (tabs or spaces), the columns in order, a permutation
// of "hrt" naming which column holds the head, relation and tail. With
// labels, an optional fourth column must be 1 or -1. Blank lines are skipped.
// A tab-separated line whose names hold spaces is refused, unless
// spaces_to is given: then its spaces become spaces_to, and rewritten
// counts the names changed.
std::vector<NamedTriple> read_named_triples(const std::string& path, const std::string& order, bool labels,
                                            const std::string& spaces_to = "", long* rewritten = nullptr,
                                            bool skip_header = false);

// The same lines as read_named_triples, each triple handed to visit as it
// is read, none kept.
void visit_named_triples(const std::string& path, const std::string& order, bool labels,
                         const std::function<void(const NamedTriple&)>& visit, const std::string& spaces_to = "",
                         long* rewritten = nullptr, bool skip_header = false);

// Reads a numbered id file: a count line, then "name id" lines with the ids
// 0 to count - 1. Returns the names by id.
std::vector<std::string> read_counted_ids(const std::string& path);

// Reads a numbered triple file: a count line, then lines of three ids in
// order; ids must be below the entity and relation counts.
std::vector<IdTriple> read_counted_triples(const std::string& path, const std::string& order, int entities,
                                           int relations);

// Reads an id file of the trainer's layout ("name id" records, no header)
// into names by id, as the trainer reads it; ids must be 0 to count - 1,
// each once.
std::vector<std::string> read_id_names(const std::string& path);

// Reads a validation or test file of the trainer's data folder (which the
// trainer does not read), names mapped through the id files: "head relation
// tail" lines with an optional label column.
std::vector<IdTriple> read_data_triples(const std::string& path, const std::vector<std::string>& entities,
                                        const std::vector<std::string>& relations);

// Reads train.txt as the trainer does (three tokens a triple, whatever the
// lines), refusing names that the id files lack.
std::vector<IdTriple> read_training_file(const std::string& path, const std::vector<std::string>& entities,
                                         const std::vector<std::string>& relations);

// The names and training triples of a trainer's data folder.
struct TrainingData {
  std::vector<std::string> entities;
  std::vector<std::string> relations;
  std::vector<IdTriple> train;
};

// Reads entity2id.txt, relation2id.txt and train.txt of a data folder.
TrainingData read_training_data(const std::string& data_dir);

// Writes "name<TAB>id" lines, ids in order, and closes out (the caller
// commits it with the other files of its folder).
void write_id_file(AtomicFile& out, const std::vector<std::string>& names);
// Writes "head<TAB>relation<TAB>tail" lines, with a label column when
// labels, and closes out.
void write_triple_file(AtomicFile& out, const std::vector<IdTriple>& triples, const std::vector<std::string>& entities,
                       const std::vector<std::string>& relations, bool labels);

}  // namespace kgsparse
