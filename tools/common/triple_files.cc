/*
 * Reads triples and id lists from text into vectors, refusing malformed input with an Error that
 * names the file, and writes such vectors back as tab-separated text. The readers of named and
 * counted files go line by line through open_input, next_line and fields_of. read_id_names and
 * read_training_file use the trainer's own scanning instead, so that tokens and ids come out as in
 * training. Name vectors are indexed by id throughout; the lookups and the writers rely on that,
 * and read_training_data therefore reads both id files before the triples.
 */
#include "common/triple_files.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <string_view>
#include <unordered_map>
#include <sstream>

#include "loading/data_files.h"
#include "loading/globals.h"
#include "loading/token_scan.h"
#include "loading/triples.h"
#include "loading/vocabulary.h"
#include "util/atomic_file.h"
#include "util/error.h"
#include "util/json_text.h"

namespace kgsparse {

namespace {

// Opens a text file, past a UTF-8 byte order mark at its start.
std::ifstream open_input(const std::string& path) {
  require_regular_file(path);
  std::ifstream in(path);
  if (!in) throw file_error(path, "cannot open");
  char mark[3] = {0, 0, 0};
  in.read(mark, 3);
  if (!(in.gcount() == 3 && mark[0] == '\xEF' && mark[1] == '\xBB' && mark[2] == '\xBF')) {
    // A file of fewer than three bytes has put the stream in a failed state by now; without the
    // clear, every later read would fail. When there is a mark, the stream simply stays behind it.
    in.clear();
    in.seekg(0);
  }
  return in;
}

// The next line of in, without its end, into line; false at the end of the
// file. A line longer than kLongestLine is refused once that many bytes are
// read, so that a file of one huge line never fills the memory.
bool next_line(std::istream& in, std::string& line, const std::string& path, long number) {
  line.clear();
  // Taking bytes straight from the buffer bypasses the stream's own state keeping, which is why
  // the end of file is set by hand below.
  std::streambuf* const buffer = in.rdbuf();
  bool read = false;
  for (;;) {
    const int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit);
      // A last line without a newline still counts: it returns true with its text, and the next
      // call returns false. An empty file returns false at once.
      return read;
    }
    read = true;
    if (c == '\n') return true;
    // The test stands before the push, so a line of exactly kLongestLine bytes passes and one more
    // byte is refused.
    if (line.size() == kLongestLine)
      throw Error(path + ":" + std::to_string(number) + ": a line of more than " + std::to_string(kLongestLine) +
                  " bytes, longer than any triple the trainer takes");
    line.push_back(static_cast<char>(c));
  }
}

// Splits at runs of whitespace, so a carriage return before the line end disappears and a blank
// line gives no fields.
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string f; in >> f;) fields.push_back(f);
  return fields;
}

[[noreturn]] void bad_line(const std::string& path, long number, const std::string& why) {
  throw Error(path + ":" + std::to_string(number) + ": " + why);
}

// Positions of head, relation and tail in a line, from an order like "htr".
struct Columns {
  int head, relation, tail;
};

// "htr" gives head 0, relation 2 and tail 1. With exactly three characters, a repeated or foreign
// letter leaves some column at -1, so the one test at the end refuses everything that is not a
// permutation.
Columns columns_of(const std::string& order) {
  Columns c{-1, -1, -1};
  if (order.size() == 3)
    for (int i = 0; i < 3; ++i) {
      if (order[i] == 'h') c.head = i;
      if (order[i] == 'r') c.relation = i;
      if (order[i] == 't') c.tail = i;
    }
  if (c.head < 0 || c.relation < 0 || c.tail < 0) throw Error("column order '" + order + "': not a permutation of hrt");
  return c;
}

// Accepts 0 to limit - 1. "12x" fails because the conversion stops before the end of the text; a
// number too large for long is clamped by strtol to its largest or smallest value, which the range
// test then refuses.
int parse_id(const std::string& text, int limit, const std::string& path, long line, const char* what) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0') bad_line(path, line, std::string(what) + " '" + text + "' is not a number");
  if (v < 0 || v >= limit)
    bad_line(path, line, std::string(what) + " " + text + " is outside 0 to " + std::to_string(limit - 1));
  return static_cast<int>(v);
}

int parse_label(const std::string& text, const std::string& path, long line) {
  if (text == "1" || text == "+1") return 1;
  if (text == "-1") return -1;
  bad_line(path, line, "label '" + text + "' is neither 1 nor -1");
}

}  // namespace

// Hands each triple to visit as soon as its line has passed the checks, without holding the file
// in memory. A bad line therefore throws after the triples before it have been visited, and a
// caller that acts on them at once must allow for that. The triple lives only for the call, so
// visit copies what it wants to keep.
void visit_named_triples(const std::string& path, const std::string& order, bool labels,
                         const std::function<void(const NamedTriple&)>& visit, const std::string& spaces_to,
                         long* rewritten, bool skip_header) {
  Columns c = columns_of(order);
  std::ifstream in = open_input(path);
  long number = 0;
  // The header is the first line with any field on it: blank lines above it do not use up the
  // skip, and all of them count in the line numbers of errors.
  bool header_passed = !skip_header;
  for (std::string line; next_line(in, line, path, number + 1);) {
    ++number;
    if (!header_passed && !fields_of(line).empty()) {
      header_passed = true;
      continue;
    }
    std::vector<std::string> f = fields_of(line);
    unsigned changed = 0;  // the columns rewritten
    // Tab-separated names that hold spaces.
    if (line.find('\t') != std::string::npos && f.size() > (labels ? 4u : 3u)) {
      // Without labels, "New York", "in" and "USA" with tabs between them make 4 whitespace
      // fields, one too many, but 3 cells by tab. With "_" as spaces_to the first becomes
      // "New_York".
      std::vector<std::string> by_tab;
      std::istringstream cells(line);
      for (std::string cell; std::getline(cells, cell, '\t');) {
        // For a cell of blanks alone the first erase empties it, and in the second npos + 1 wraps
        // round to 0, which is valid on an empty string. Such cells are then dropped, so doubled
        // tabs act as one.
        cell.erase(0, cell.find_first_not_of(" \r"));
        cell.erase(cell.find_last_not_of(" \r") + 1);
        if (!cell.empty()) by_tab.push_back(cell);
      }
      // With any other number of cells, f keeps its whitespace fields, and the field count below
      // refuses the line, since there are too many of them.
      if (by_tab.size() == 3 || (labels && by_tab.size() == 4)) {
        // Only spaces can be rewritten; a cell split by other whitespace
        // (a carriage return inside it, say) is refused as it stands.
        for (const std::string& cell : by_tab)
          if (cell.find_first_of("\r\v\f") != std::string::npos)
            bad_line(path, number, "a field holds whitespace other than spaces: " + json_quoted(cell));
        // The find_if below must find a cell: there are more whitespace fields than cells, and the
        // loop above has ruled out the other whitespace, so at least one cell holds a space.
        // Moving that loop after this test would break the guarantee.
        if (spaces_to.empty())
          bad_line(
              path, number,
              "names may not hold spaces ('" + *std::find_if(by_tab.begin(), by_tab.end(), [](const std::string& x) {
                return x.find(' ') != std::string::npos;
              }) + "'); give --spaces-to _ to rewrite them");
        for (std::size_t n = 0; n < by_tab.size(); ++n) {
          std::string& cell = by_tab[n];
          if (cell.find(' ') == std::string::npos) continue;
          // Each space is replaced on its own, so two in a row give spaces_to twice; the
          // replacement may be longer than one character.
          std::string written;
          for (char ch : cell) written += ch == ' ' ? spaces_to : std::string(1, ch);
          cell = written;
          // Counts cells, not spaces or lines, and adds to what the caller's counter already
          // holds.
          if (rewritten != nullptr) ++*rewritten;
          if (n < 3) changed |= 1u << n;  // by column; by part below
        }
        f = by_tab;
      }
    }
    // Blank lines are passed over but have been counted, so that error messages show the line
    // number an editor shows.
    if (f.empty()) continue;
    if (f.size() != 3 && !(labels && f.size() == 4))
      bad_line(path, number,
               "expected 3 fields" + std::string(labels ? " and an optional label" : "") + ", found " +
                   std::to_string(f.size()) +
                   (f.size() < 3 && line.find(',') != std::string::npos
                        ? ": the fields seem separated by commas; separate them by tabs or spaces"
                        : ""));
    for (int n : {c.head, c.relation, c.tail}) {
      // What the trainer can take: no longer than its token buffer, no NUL.
      if (f[n].size() >= static_cast<std::size_t>(kBufSize))
        bad_line(path, number,
                 "a name of " + std::to_string(f[n].size()) + " characters; the trainer takes at most " +
                     std::to_string(kBufSize - 1));
      if (f[n].find('\0') != std::string::npos) bad_line(path, number, "a name holds a NUL byte");
    }
    // The label is 1 unless the line has a fourth field, which the count test above lets through
    // only when labels is set.
    NamedTriple t{f[c.head], f[c.relation], f[c.tail], 1, number};
    if (f.size() == 4) t.label = parse_label(f[3], path, number);
    // The bits in changed follow the columns of the file, while t.rewritten speaks of parts: under
    // the order "htr", a rewritten column 1 is the tail and sets kRewrittenTail.
    for (auto [column, part] : {std::pair{c.head, kRewrittenHead}, std::pair{c.relation, kRewrittenRelation},
                                std::pair{c.tail, kRewrittenTail}})
      if ((changed >> column) & 1u) t.rewritten |= part;
    visit(t);
  }
}

std::vector<NamedTriple> read_named_triples(const std::string& path, const std::string& order, bool labels,
                                            const std::string& spaces_to, long* rewritten, bool skip_header) {
  std::vector<NamedTriple> triples;
  visit_named_triples(
      path, order, labels, [&](const NamedTriple& t) { triples.push_back(t); }, spaces_to, rewritten, skip_header);
  return triples;
}

// Returns the names at the index of their ids. The first line holds the count n; after it come
// exactly n records of a name and an id, in any order, with blank lines allowed between them.
std::vector<std::string> read_counted_ids(const std::string& path) {
  std::ifstream in = open_input(path);
  std::string line;
  if (!next_line(in, line, path, 1)) bad_line(path, 1, "the count line is missing");
  std::vector<std::string> count_field = fields_of(line);
  if (count_field.size() != 1) bad_line(path, 1, "expected the count alone on the first line");
  // The count goes through parse_id as well, so it must be below 1 << 30, and it then serves as
  // the limit for each id.
  int count = parse_id(count_field[0], 1 << 30, path, 1, "count");
  // The records are gathered as they are read: a count line is no reason
  // to set memory aside before the file shows that it holds that much.
  std::vector<std::pair<std::string, int>> records;
  long number = 1;
  while (next_line(in, line, path, number + 1)) {
    ++number;
    std::vector<std::string> f = fields_of(line);
    if (f.empty()) continue;
    if (f.size() != 2) bad_line(path, number, "expected a name and an id");
    records.push_back({f[0], parse_id(f[1], count, path, number, "id")});
  }
  if (static_cast<long>(records.size()) != count)
    throw Error(path + ": the count line says " + std::to_string(count) + ", the file holds " +
                std::to_string(records.size()) + " records");
  std::vector<std::string> names(count);
  std::vector<char> seen(count, 0);
  // As many records as count, each id in 0 to count - 1 and none given twice: together these fill
  // every place in names exactly once, so no place is left empty.
  for (const auto& [name, id] : records) {
    if (seen[id]) throw Error(path + ": id " + std::to_string(id) + " is given twice");
    seen[id] = 1;
    names[id] = name;
  }
  return names;
}

// The counterpart of read_counted_ids for triples written as ids. The count is compared only at
// the end, so a bad line is reported before a wrong count.
std::vector<IdTriple> read_counted_triples(const std::string& path, const std::string& order, int entities,
                                           int relations) {
  Columns c = columns_of(order);
  std::ifstream in = open_input(path);
  std::string line;
  if (!next_line(in, line, path, 1)) bad_line(path, 1, "the count line is missing");
  std::vector<std::string> count_field = fields_of(line);
  if (count_field.size() != 1) bad_line(path, 1, "expected the count of triples alone on the first line");
  const long count = parse_id(count_field[0], 1 << 30, path, 1, "count");
  long number = 1;
  std::vector<IdTriple> triples;
  while (next_line(in, line, path, number + 1)) {
    ++number;
    std::vector<std::string> f = fields_of(line);
    if (f.empty()) continue;
    if (f.size() != 3) bad_line(path, number, "expected 3 ids, found " + std::to_string(f.size()));
    // Under the order "htr" the line "5 7 2" is head 5, relation 2, tail 7. The file has no
    // labels, so each triple gets 1.
    triples.push_back({parse_id(f[c.head], entities, path, number, "head"),
                       parse_id(f[c.relation], relations, path, number, "relation"),
                       parse_id(f[c.tail], entities, path, number, "tail"), 1});
  }
  if (static_cast<long>(triples.size()) != count)
    throw Error(path + ": the count line says " + std::to_string(count) + ", the file holds " +
                std::to_string(triples.size()) + " triples");
  return triples;
}

std::vector<std::string> read_id_names(const std::string& path) {
  // The trainer's reader, so that every name gets the id the trainer gives
  // it; the tools ask in addition for one name per id, which they show.
  require_regular_file(path);
  InputFile in(path);
  std::map<std::string, int> ids;
  WideIds wide;
  const int count = read_id_file(in, ids, &wide);
  in.check_read();
  // The checks come before the ids serve as indices into names and seen.
  check_ids(in, ids, count, wide);
  std::vector<std::string> names(count);
  std::vector<char> seen(count, 0);
  for (const auto& [name, id] : ids) {
    if (seen[id])
      throw Error(path + ": '" + name + "' has id " + std::to_string(id) + ", as '" + names[id] +
                  "' has; the tools need one name per id");
    seen[id] = 1;
    names[id] = name;
  }
  // The map holds each name once, so a repeated name leaves it with fewer entries than count: for
  // a count of 3 and the names a, b, a it has 2. No id was shared, by the loop above, so some id
  // has no name, and the lowest such id is reported.
  if (static_cast<int>(ids.size()) != count)
    for (int id = 0; id < count; ++id)
      if (!seen[id])
        throw Error(path + ": no name has id " + std::to_string(id) +
                    " (a name stands twice); the tools need one name per id");
  return names;
}

namespace {

// The id of each name: a hash, since millions of names are looked up once per triple side.
using NameIndex = std::unordered_map<std::string_view, int>;

// The keys are views into names, not copies: the vector must outlive the index and stay unchanged
// while it is in use. emplace keeps the lowest id of a repeated name.
NameIndex index_of(const std::vector<std::string>& names) {
  NameIndex index;
  index.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) index.emplace(names[i], static_cast<int>(i));
  return index;
}

}  // namespace

std::vector<IdTriple> read_data_triples(const std::string& path, const std::vector<std::string>& entities,
                                        const std::vector<std::string>& relations) {
  const NameIndex entity_ids = index_of(entities), relation_ids = index_of(relations);
  // The whole file is parsed before any lookup, so a malformed line anywhere is reported ahead of
  // an unknown name.
  std::vector<NamedTriple> named = read_named_triples(path, "hrt", true);
  std::vector<IdTriple> triples;
  triples.reserve(named.size());
  for (std::size_t n = 0; n < named.size(); ++n) {
    auto h = entity_ids.find(named[n].head);
    auto r = relation_ids.find(named[n].relation);
    auto t = entity_ids.find(named[n].tail);
    // The error names the first part missing in the order head, relation, tail. Its number counts
    // triples from 1, not lines, so blank lines make it differ from the line number.
    if (h == entity_ids.end() || t == entity_ids.end() || r == relation_ids.end())
      throw Error(path + ": triple " + std::to_string(n + 1) + ": '" +
                  (h == entity_ids.end()     ? named[n].head
                   : r == relation_ids.end() ? named[n].relation
                                             : named[n].tail) +
                  "' is not in the id files");
    triples.push_back({h->second, r->second, t->second, named[n].label});
  }
  return triples;
}

std::vector<IdTriple> read_training_file(const std::string& path, const std::vector<std::string>& entities,
                                         const std::vector<std::string>& relations) {
  // The trainer's tokens, three to a triple whatever the lines; a name the id
  // files lack is refused, where the trainer would take entity 0 for it or
  // add a relation.
  const NameIndex entity_ids = index_of(entities), relation_ids = index_of(relations);
  require_regular_file(path);
  InputFile in(path);
  std::vector<IdTriple> triples;
  TripleNames names;
  // number counts triples, since one triple may be spread over several lines here.
  for (long number = 1; scan_triple(in, number, names); ++number) {
    auto h = entity_ids.find(names.head);
    auto r = relation_ids.find(names.relation);
    auto t = entity_ids.find(names.tail);
    if (h == entity_ids.end() || t == entity_ids.end() || r == relation_ids.end())
      throw Error(path + ": triple " + std::to_string(number) + ": '" +
                  (h == entity_ids.end()     ? names.head
                   : r == relation_ids.end() ? names.relation
                                             : names.tail) +
                  "' is not in the id files");
    // Training triples are given label 1; no label is read from this file.
    triples.push_back({h->second, r->second, t->second, 1});
  }
  in.check_read();
  return triples;
}

TrainingData read_training_data(const std::string& data_dir) {
  TrainingData d;
  d.entities = read_id_names(data_file::path(data_dir, data_file::kEntityIds));
  d.relations = read_id_names(data_file::path(data_dir, data_file::kRelationIds));
  const std::string train = data_file::path(data_dir, data_file::kTrain);
  d.train = read_training_file(train, d.entities, d.relations);
  // Callers can count on at least one triple in what they get back.
  if (d.train.empty()) throw Error(train + ": holds no training triple");
  return d;
}

// Writes a name and its position as the id, without the count line that read_counted_ids asks for.
// It closes out itself, so anything else the caller wants in the file must be written before.
void write_id_file(AtomicFile& out, const std::vector<std::string>& names) {
  for (std::size_t i = 0; i < names.size(); ++i) std::fprintf(out.get(), "%s\t%zu\n", names[i].c_str(), i);
  out.close();
}

// Turns ids back into names, so each id must be a valid index into its vector. The columns are
// head, relation, tail and optionally the label, the layout that read_data_triples reads. As
// above, out is closed at the end.
void write_triple_file(AtomicFile& out, const std::vector<IdTriple>& triples, const std::vector<std::string>& entities,
                       const std::vector<std::string>& relations, bool labels) {
  for (const IdTriple& t : triples) {
    std::fprintf(out.get(), "%s\t%s\t%s", entities[t.head].c_str(), relations[t.relation].c_str(),
                 entities[t.tail].c_str());
    if (labels) std::fprintf(out.get(), "\t%d", t.label);
    std::fputc('\n', out.get());
  }
  out.close();
}

}  // namespace kgsparse
