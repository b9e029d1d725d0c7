/*
 * Brings two input layouts into one ImportedData, in which an id is a position in the entity or
 * relation list, and then writes or summarises it. The labelled route reads all splits as names,
 * checks them together and assigns ids last; the numbered route takes the ids from the given
 * lists. write_data_folder replaces the trainer's files as one step and removes files derived from
 * earlier triples when those have changed. summary_table only reads the data, so it can run before
 * or after the writing.
 */
#include "import/importer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "common/relation_stats.h"
#include "loading/data_files.h"
#include "util/display_text.h"
#include "util/error.h"
#include "util/folder_lock.h"
#include "util/utf8_text.h"

namespace kgsparse {

namespace fs = std::filesystem;

namespace {

// Numbers names in order of first appearance.
class Numbering {
 public:
  // The next free id is the number of names so far, and emplace leaves an existing entry alone:
  // "a", "b", "a" give 0, 1, 0. Map and list grow together, so names_[id] is the name that got id.
  int id(const std::string& name) {
    auto [it, added] = ids_.emplace(name, static_cast<int>(names_.size()));
    if (added) names_.push_back(name);
    return it->second;
  }
  std::vector<std::string> names() const { return names_; }
  int size() const { return static_cast<int>(names_.size()); }

 private:
  std::unordered_map<std::string, int> ids_;  // a hash: millions of names are numbered once per triple side
  std::vector<std::string> names_;
};

// labels tells whether the split may carry a fourth column; the caller passes false for training
// and true for the other two. Rewritten names are counted by the reader and reported once for the
// file.
std::vector<NamedTriple> read_split(const std::string& path, const std::string& order, bool labels,
                                    const ImportOptions& o) {
  long rewritten = 0;
  std::vector<NamedTriple> named = read_named_triples(path, order, labels, o.spaces_to, &rewritten, o.header);
  if (rewritten > 0)
    std::cerr << "kgsparse-import: " << path << ": " << rewritten << " names with spaces rewritten with '"
              << o.spaces_to << "'" << std::endl;
  return named;
}

// A name shown with each byte that is part of no UTF-8 character as \xNN.
std::string shown_bytes(const std::string& name) {
  std::string out;
  for (std::size_t at = 0; at < name.size();) {
    // A length of 0 marks a byte that starts no valid character. That byte alone is escaped, and
    // the scan resumes at the next one.
    const std::size_t length = utf8_length_at(name, at);
    if (length > 0) {
      out.append(name, at, length);
      at += length;
      continue;
    }
    char escape[8];
    // Without the cast a negative char would be widened and print as \xffffffe9 instead of \xe9.
    std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(name[at++]));
    out += escape;
  }
  return printable(out);
}

// Refuses a name that is not UTF-8 text: reports and Python could not
// hold it as it stands.
void require_utf8(const std::string& name, const std::string& where, const char* part) {
  if (!is_utf8(name))
    throw Error(where + ": the " + part + " '" + shown_bytes(name) +
                "' is not UTF-8 text; names must be (convert the file to UTF-8 first)");
}

// The pairs hold pointers, so no name is copied for the check, and the message gives the line and
// column at fault.
void require_utf8_names(const std::vector<NamedTriple>& triples, const std::string& path) {
  for (const NamedTriple& t : triples)
    for (auto [name, part] :
         {std::pair{&t.head, "head"}, std::pair{&t.relation, "relation"}, std::pair{&t.tail, "tail"}})
      require_utf8(*name, path + ":" + std::to_string(t.line), part);
}

// Refuses a name that --spaces-to made of another and that another line
// gives as it stands: the two would become one entity (or relation).
class RewriteCheck {
 public:
  explicit RewriteCheck(const std::string& spaces_to) : spaces_to_(spaces_to) {}

  // Heads and tails share kind 0 because they are numbered as one set of entities, while a
  // relation may bear the same name as an entity. Names gathered by earlier calls stay, so a clash
  // between two splits is found too.
  void add(const std::vector<NamedTriple>& triples, const std::string& path) {
    for (const NamedTriple& t : triples) {
      add(t.head, 0, (t.rewritten & kRewrittenHead) != 0, path, t.line);
      add(t.relation, 1, (t.rewritten & kRewrittenRelation) != 0, path, t.line);
      add(t.tail, 0, (t.rewritten & kRewrittenTail) != 0, path, t.line);
    }
  }

 private:
  struct Seen {
    bool rewritten;
    std::string where;
  };

  void add(const std::string& name, int kind, bool rewritten, const std::string& path, long line) {
    const std::string where = path + ":" + std::to_string(line);
    auto [it, added] = names_[kind].emplace(name, Seen{rewritten, where});
    if (added || it->second.rewritten == rewritten) return;
    // Either sighting may come first, so the two places are sorted into the one that was rewritten
    // and the one that was given as is.
    const std::string& made = rewritten ? where : it->second.where;
    const std::string& given = rewritten ? it->second.where : where;
    throw Error(made + ": --spaces-to '" + spaces_to_ + "' makes '" + printable(name) +
                "' of a name with spaces, and " + given + " gives '" + printable(name) +
                "' as it stands: the two would become one " + (kind == 0 ? "entity" : "relation") +
                "; give another --spaces-to");
  }

  std::string spaces_to_;
  std::unordered_map<std::string, Seen> names_[2];  // entities, relations
};

// Both numberings are shared by all splits and carry on from call to call. A first triple "x likes
// y" gives x 0, y 1 and likes 0.
std::vector<IdTriple> number_split(const std::vector<NamedTriple>& named, Numbering& entities, Numbering& relations) {
  std::vector<IdTriple> triples;
  for (const NamedTriple& t : named) {
    int h = entities.id(t.head);
    int r = relations.id(t.relation);
    int e = entities.id(t.tail);
    triples.push_back({h, r, e, t.label});
  }
  return triples;
}

// A first training line whose three names stand nowhere else in the data
// is most likely a header ("head relation tail").
void warn_of_a_header(const std::string& path, const std::vector<const std::vector<NamedTriple>*>& splits) {
  // The caller must put the training split first. It is recognised below by its address, so that
  // its own first line is not compared with itself.
  const std::vector<NamedTriple>& train = *splits[0];
  // A single training triple gives too little to tell a header from data.
  if (train.size() < 2) return;
  const NamedTriple& first = train[0];
  for (const auto* split : splits)
    for (std::size_t n = split == &train ? 1 : 0; n < split->size(); ++n) {
      // One match is enough to clear the line. Entity names are compared across both columns, as a
      // head may return elsewhere as a tail.
      const NamedTriple& t = (*split)[n];
      for (const std::string& name : {t.head, t.tail})
        if (name == first.head || name == first.tail) return;
      if (t.relation == first.relation) return;
    }
  warn(path + ":1: '" + first.head + " " + first.relation + " " + first.tail +
       "' looks like a header: its names stand nowhere else; give --header to skip the first line of each file");
}

ImportedData import_labelled(const ImportOptions& o) {
  std::string order = o.order.empty() ? "hrt" : o.order;
  Numbering entities, relations;
  ImportedData data;
  const std::vector<NamedTriple> train = read_split(o.input + "/train.txt", order, false, o);
  require_utf8_names(train, o.input + "/train.txt");
  // One checker for all splits, fed only when names can have been rewritten at all.
  RewriteCheck rewrites(o.spaces_to);
  if (!o.spaces_to.empty()) rewrites.add(train, o.input + "/train.txt");
  // A split with no file stays empty here and passes through the steps below as one without
  // triples.
  std::vector<NamedTriple> held_out[2];
  const char* names[2] = {"/valid.txt", "/test.txt"};
  for (int s = 0; s < 2; ++s) {
    std::string path = o.input + names[s];
    // Some sets name their validation split dev.txt.
    if (s == 0 && !fs::exists(path) && fs::exists(o.input + "/dev.txt")) {
      path = o.input + "/dev.txt";
      std::cerr << "kgsparse-import: " << path << ": the validation triples (there is no valid.txt)" << std::endl;
    }
    // A missing held-out split is only a warning, and the import goes on without it.
    if (!fs::exists(path)) {
      warn(o.input + ": no " + (s == 0 ? "validation split (valid.txt or dev.txt)" : "test split (test.txt)"));
      continue;
    }
    held_out[s] = read_split(path, order, true, o);
    require_utf8_names(held_out[s], path);
    if (!o.spaces_to.empty()) rewrites.add(held_out[s], path);
    // One label of -1 in either split turns this on for both. Files whose labels are all 1 leave
    // it off.
    for (const NamedTriple& t : held_out[s]) data.labelled = data.labelled || t.label == -1;
  }
  // Files of the folder that are no split: a validation file under another
  // name would otherwise be silently absent.
  std::error_code error;
  // The listing serves only a warning, so a folder that cannot be opened gives an empty loop
  // rather than a failed import.
  for (const auto& entry : fs::directory_iterator(o.input, error)) {
    const std::string name = entry.path().filename().string();
    // The length is tested before substr, because size() - 4 is unsigned and would wrap round for
    // a shorter name.
    if (entry.is_regular_file() && name != "train.txt" && name != "valid.txt" && name != "dev.txt" &&
        name != "test.txt" && name.size() > 4 && name.substr(name.size() - 4) == ".txt")
      warn(o.input + "/" + name + ": not read: the splits are train.txt, valid.txt (or dev.txt) and test.txt");
  }
  // Has to run on the names, with the first line still in train.
  if (!o.header) warn_of_a_header(o.input + "/train.txt", {&train, &held_out[0], &held_out[1]});
  // Training goes first and so takes the lowest ids: if it has 100 entities, they are 0 to 99, and
  // the first one known only from valid or test becomes 100.
  data.train = number_split(train, entities, relations);
  data.valid = number_split(held_out[0], entities, relations);
  data.test = number_split(held_out[1], entities, relations);
  data.entities = entities.names();
  data.relations = relations.names();
  return data;
}

// The position in the two lists is the id, so they are read first and their sizes handed to each
// reading of triples.
ImportedData import_numbered(const ImportOptions& o) {
  std::string order = o.order.empty() ? "htr" : o.order;
  ImportedData data;
  data.entities = read_counted_ids(o.input + "/entity2id.txt");
  data.relations = read_counted_ids(o.input + "/relation2id.txt");
  for (auto [names, file] :
       {std::pair{&data.entities, "/entity2id.txt"}, std::pair{&data.relations, "/relation2id.txt"}})
    for (const std::string& name : *names) require_utf8(name, o.input + file, "name");
  int e = static_cast<int>(data.entities.size());
  int r = static_cast<int>(data.relations.size());
  data.train = read_counted_triples(o.input + "/train2id.txt", order, e, r);
  for (auto [name, negatives, split] :
       {std::tuple{"valid", "valid_neg", &data.valid}, std::tuple{"test", "test_neg", &data.test}}) {
    std::string path = o.input + "/" + name + "2id.txt";
    // Either file may be missing: without this one the split starts empty, and negatives can still
    // be added to it.
    if (fs::exists(path)) *split = read_counted_triples(path, order, e, r);
    std::string negative_path = o.input + "/" + negatives + "2id.txt";
    if (!fs::exists(negative_path)) continue;
    // Negatives go behind the positives of their split with label -1. Five triples in valid2id.txt
    // and two in valid_neg2id.txt make a split of seven, the last two negative.
    for (IdTriple t : read_counted_triples(negative_path, order, e, r)) {
      t.label = -1;
      split->push_back(t);
    }
    // Depends on the negative file being there, even if it holds no triple.
    data.labelled = true;
  }
  return data;
}

// Sorts a copy, so the split keeps its order, and counts each triple equal to its neighbour: a, a,
// a, b gives 2. The label is left out, so a triple given as both positive and negative counts as
// repeated.
long repeats(const std::vector<IdTriple>& triples) {
  std::vector<std::tuple<int, int, int>> sorted;
  sorted.reserve(triples.size());
  for (const IdTriple& t : triples) sorted.emplace_back(t.head, t.relation, t.tail);
  std::sort(sorted.begin(), sorted.end());
  long repeated = 0;
  for (std::size_t n = 1; n < sorted.size(); ++n) repeated += sorted[n] == sorted[n - 1];
  return repeated;
}

}  // namespace

// Anything but "numbered" is read as labelled; the command line admits just these two words.
ImportedData import_data(const ImportOptions& options) {
  if (options.format == "numbered") return import_numbered(options);
  return import_labelled(options);
}

// Expects ids that index data.entities and data.relations, since the triple files are written with
// both lists at hand.
void write_data_folder(const ImportedData& data, const std::string& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) throw Error(ErrorKind::file, folder + ": cannot make the folder: " + error.message());
  lock_folder_for_life(folder);
  // Every file written before any replaces its old one: a failed import
  // leaves the folder as it was.
  using data_file::path;
  AtomicFile entities(path(folder, data_file::kEntityIds)), relations(path(folder, data_file::kRelationIds)),
      train(path(folder, data_file::kTrain)), valid(path(folder, data_file::kValid)),
      test(path(folder, data_file::kTest));
  write_id_file(entities, data.entities);
  write_id_file(relations, data.relations);
  // Training triples are written without labels; the other two follow data.labelled, so their
  // layouts agree.
  write_triple_file(train, data.train, data.entities, data.relations, false);
  write_triple_file(valid, data.valid, data.entities, data.relations, data.labelled);
  write_triple_file(test, data.test, data.entities, data.relations, data.labelled);
  // Patterns and start vectors follow the ids and the training triples:
  // made for other data, they would train silently on the wrong rows.
  auto text_of = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  auto triples_of = [&] {
    return text_of(path(folder, data_file::kEntityIds)) + text_of(path(folder, data_file::kRelationIds)) +
           text_of(path(folder, data_file::kTrain));
  };
  // Must be read before commit_all, which replaces these very files. Valid and test are left out
  // of the comparison: changing only them keeps the derived files.
  const std::string before = triples_of();
  commit_all({&entities, &relations, &train, &valid, &test});
  const std::string after = triples_of();
  if (before == after) return;
  // fs::remove returns true only for a file that was there, so the message lists what was really
  // deleted.
  std::string removed;
  for (const char* name : data_file::kMadeFromTheTriples)
    if (fs::remove(path(folder, name), error)) removed += std::string(removed.empty() ? "" : ", ") + name;
  if (!removed.empty())
    std::cerr << "kgsparse-import: " << folder << ": removed " << removed
              << ", made for the data imported there before; make them again with kgsparse-patterns and kgsparse-init"
              << std::endl;
}

// Ids are used as indexes without a check, so each triple must refer to an entity in the lists.
std::string summary_table(const ImportedData& data) {
  std::string text;
  char line[256];
  std::snprintf(line, sizeof line, "entities %zu\nrelations %zu\n\n%-6s %10s %10s %10s\n", data.entities.size(),
                data.relations.size(), "split", "positives", "negatives", "repeated");
  text += line;
  for (auto [name, split] :
       {std::pair{"train", &data.train}, std::pair{"valid", &data.valid}, std::pair{"test", &data.test}}) {
    // Each comparison adds 0 or 1. Of ten triples with three labelled -1, the row shows 7
    // positives and 3 negatives.
    long negatives = 0;
    for (const IdTriple& t : *split) negatives += t.label == -1;
    std::snprintf(line, sizeof line, "%-6s %10ld %10ld %10ld\n", name, static_cast<long>(split->size()) - negatives,
                  negatives, repeats(*split));
    text += line;
  }
  // A mark for each entity rather than a count for each triple: an unseen entity in five test
  // triples is counted once, and the list comes out in id order.
  std::vector<char> seen(data.entities.size(), 0), unseen_mark(data.entities.size(), 0);
  for (const IdTriple& t : data.train) seen[t.head] = seen[t.tail] = 1;
  for (const auto* split : {&data.valid, &data.test})
    for (const IdTriple& t : *split)
      for (int e : {t.head, t.tail})
        if (!seen[e]) unseen_mark[e] = 1;
  std::vector<int> unseen;
  for (std::size_t e = 0; e < unseen_mark.size(); ++e)
    if (unseen_mark[e]) unseen.push_back(static_cast<int>(e));
  std::snprintf(line, sizeof line, "\nentities of valid/test never seen in training: %zu", unseen.size());
  text += line;
  // The first ten by id, so that they can be looked for.
  int listed = 0;
  for (int e : unseen) {
    // Tests the count before raising it, so ten names are printed and an eleventh entity brings
    // only the dots.
    if (listed++ == 10) {
      text += ", ...";
      break;
    }
    text += (listed == 1 ? " (" : ", ") + printable(data.entities[e]);
  }
  // The parenthesis is opened by the first listed name, so it is closed only if there was one.
  text += unseen.empty() ? "\n\n" : ")\n\n";
  std::snprintf(line, sizeof line, "%-28s %8s %8s %8s %11s %11s %9s\n", "relation", "triples", "heads", "tails",
                "tails/head", "heads/tail", "category");
  text += line;
  // Row r belongs to relation id r. The figures come from the training triples alone, unlike the
  // split counts above.
  std::vector<RelationStats> stats = relation_stats(data.train, static_cast<int>(data.relations.size()));
  for (std::size_t r = 0; r < stats.size(); ++r) {
    const RelationStats& s = stats[r];
    // The name arrives already padded to the 28 columns of the heading, hence the plain %s.
    std::snprintf(line, sizeof line, "%s %8ld %8ld %8ld %11.2f %11.2f %9s\n", padded(data.relations[r], 28).c_str(),
                  s.triples, s.heads, s.tails, s.tails_per_head(), s.heads_per_tail(), s.category().c_str());
    text += line;
  }
  return text;
}

}  // namespace kgsparse
