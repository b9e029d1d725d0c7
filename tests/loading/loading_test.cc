/*
 * Feeds short in-memory texts to the readers of ids, triples and patterns and checks the tables,
 * counts and console lines they leave. A triple test first fills entity2id, relation2id and their
 * counts, as the reader looks names up there; after a whole reading compute_relation_means has to
 * run before the means are looked at. A pattern test reads into a table that already has its
 * shape. The tables are shared globals, so a test that reads triples twice resets them in between.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <tuple>

#include "loading/globals.h"
#include "loading/patterns.h"
#include "loading/triples.h"
#include "loading/vocabulary.h"
#include "model/train.h"
#include "support/fixture.h"
#include "util/error.h"
#include "util/shape_limits.h"

using namespace kgsparse;

namespace {

// An in-memory input file for the readers, named "input.txt".
struct TextFile {
  explicit TextFile(const std::string& text) : storage(text), file(open(storage), "input.txt") {}
  static FILE* open(std::string& text) {
    // fmemopen may refuse a buffer of length zero, so an empty text is read from /dev/null, which
    // is at its end from the start.
    return text.empty() ? std::fopen("/dev/null", "r") : fmemopen(text.data(), text.size(), "r");
  }
  // Must stay declared before file: members are initialised in this order, and the stream opened
  // for file reads straight from this buffer, not from a copy.
  std::string storage;
  InputFile file;
};

using Loading = GlobalsTest;

TEST_F(Loading, IdFileCountsRecordsAndKeepsLaterId) {
  // Any white space separates, so b and c share a line. Four records but three names: the second a
  // overwrites id 0 with 3.
  TextFile in("a 0\nb 1 c\t2\n\na 3\n");
  std::map<std::string, int> ids;
  EXPECT_EQ(read_id_file(in.file, ids), 4);
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids["a"], 3);
  EXPECT_EQ(ids["c"], 2);
}

TEST_F(Loading, IdFileScanStopsAtFirstBadRecord) {
  struct Case {
    const char* text;
    int count;
  };
  // The count is of whole records before the stop. In the last case x is followed by d, which is
  // no id, so d 3 is not reached.
  const Case cases[] = {
      {"", 0},
      {"a 0 b c 2", 1},         // an id that is a name ends the scan
      {"a 0 b", 1},             // a trailing name without an id
      {"a 0 b 1 c 7x d 3", 3},  // "7x": 7 is read, then "x" is a name without id
  };
  for (const Case& c : cases) {
    TextFile in(c.text);
    std::map<std::string, int> ids;
    EXPECT_EQ(read_id_file(in.file, ids), c.count) << c.text;
  }
}

TEST_F(Loading, TriplesReportUnlistedEntitiesAndNumberNewRelations) {
  entity2id = {{"a", 0}, {"b", 1}};
  relation2id = {{"r0", 0}};
  entity_num = 2;
  relation_num = 1;
  // ghost, on both sides of one triple, is reported twice; late is reported as a tail, then passes
  // silently as the next line's head. Both take id 0, the same as a.
  TextFile in("a r0 b\nghost r1 ghost\nb r0 late\nlate r1 a\n");
  std::ostringstream out;
  read_training_triples(in.file, train, out);
  EXPECT_EQ(out.str(), "miss entity:ghost\nmiss entity:ghost\nmiss entity:late\n");
  EXPECT_EQ(relation_num, 2);
  EXPECT_EQ(relation2id["r1"], 1);
  EXPECT_EQ(entity_num, 2);
  EXPECT_EQ(train.triple_head, (std::vector<int>{0, 0, 1, 0}));
  EXPECT_EQ(train.triple_relation, (std::vector<int>{0, 1, 0, 1}));
  EXPECT_EQ(train.triple_tail, (std::vector<int>{1, 0, 0, 0}));
}

TEST_F(Loading, RepeatedTripleCountsTwiceButIsKnownOnce) {
  entity2id = {{"a", 0}, {"x", 1}};
  relation2id = {{"r", 0}, {"unused", 1}};
  entity_num = 2;
  relation_num = 2;
  TextFile in("a r x a r x");
  std::ostringstream out;
  read_training_triples(in.file, train, out);
  compute_relation_means();
  EXPECT_EQ(train.triple_head.size(), 2u);
  EXPECT_EQ(train.known_triples.size(), 1u);
  // The key is (head, relation) and the inner map is keyed by tail, so the repeat lands on the
  // same entry.
  EXPECT_EQ(train.known_triples[std::make_pair(0, 0)].size(), 1u);
  EXPECT_EQ(left_mean[0], 2.0);
  EXPECT_EQ(right_mean[0], 2.0);
  // Relation 1 has no triples, so its mean is 0 / 0; NaN equals nothing, not even itself, hence
  // isnan.
  EXPECT_TRUE(std::isnan(left_mean[1]));
  EXPECT_TRUE(std::isnan(right_mean[1]));
  EXPECT_EQ(left_mean.size(), 2u);
}

// The known triples of a file out of order, with repeats and an unlisted
// name, are those its triples' adds in file order leave.
TEST_F(Loading, KnownTriplesAreThoseOfTheAddsInFileOrder) {
  entity2id = {{"a", 0}, {"b", 1}, {"c", 2}};
  relation2id = {{"r", 0}, {"s", 1}};
  entity_num = 3;
  relation_num = 2;
  TextFile in("c s a\na r b\nb r a\nc s a\na r a\nghost s c\nb s b\na r b\n");
  std::ostringstream out;
  read_training_triples(in.file, train, out);
  Train by_adds;
  for (std::size_t n = 0; n < train.triple_head.size(); ++n)
    by_adds.add(train.triple_head[n], train.triple_tail[n], train.triple_relation[n]);
  EXPECT_EQ(train.known_triples, by_adds.known_triples);
  // The eight lines hold two repeats, and a r a shares its key with a r b; ghost takes id 0, so
  // its triple gives (0,1).
  EXPECT_EQ(train.known_triples.size(), 5u);  // (0,0) (0,1) (1,0) (1,1) (2,1)
  EXPECT_EQ(train.known_triples[std::make_pair(0, 0)], (std::map<int, int>{{0, 1}, {1, 1}}));
}

TEST_F(Loading, MeansAreTriplesPerDistinctEntity) {
  entity2id = {{"a", 0}, {"b", 1}, {"x", 2}, {"y", 3}, {"z", 4}};
  relation2id = {{"r", 0}};
  entity_num = 5;
  relation_num = 1;
  TextFile in("a r x\na r y\na r z\nb r x\n");
  std::ostringstream out;
  read_training_triples(in.file, train, out);
  compute_relation_means();
  EXPECT_EQ(left_mean[0], 4.0 / 2.0);
  EXPECT_EQ(right_mean[0], 4.0 / 3.0);
}

TEST_F(Loading, NeighbourMapsKeepFileOrderAndRepeatsPerRelation) {
  entity2id = {{"a", 0}, {"b", 1}, {"c", 2}, {"x", 3}, {"y", 4}};
  relation2id = {{"r0", 0}, {"r1", 1}};
  entity_num = 5;
  relation_num = 2;
  // Relations and entities interleaved, a repeat, and a later relation
  // whose triples come first.
  TextFile in("b r1 x\na r0 y\nb r1 a\na r0 y\nc r0 a\nb r0 x\n");
  std::ostringstream out;
  read_training_triples(in.file, train, out);
  // Relation, then head, then its tails in file order: a r0 y stands twice, giving {4, 4}.
  // right_entity has head and tail exchanged.
  EXPECT_EQ(left_entity, (RelationNeighbours{{0, {{0, {4, 4}}, {1, {3}}, {2, {0}}}}, {1, {{1, {3, 0}}}}}));
  EXPECT_EQ(right_entity, (RelationNeighbours{{0, {{0, {2}}, {3, {1}}, {4, {0, 0}}}}, {1, {{0, {1}}, {3, {1}}}}}));
}

TEST_F(Loading, PatternRecordsKeepOrderRepeatsAndAtoiTokens) {
  // A record is a count and then that many tokens, converted as atoi does: 7a gives 7 and x gives
  // 0.
  std::string text = "3 5 2 5\n0\n2 7a x\n";
  // Fills up the table's 11 x 20 = 220 records; record j stands at [j / 20][j % 20], so 219 is
  // [10][19].
  for (int j = 3; j < 220; ++j) text += "1 " + std::to_string(j % 20) + " ";
  text += "99 extra tokens";
  TextFile in(text);
  read_pattern_file(in.file, sparse_id_l);
  EXPECT_EQ(sparse_id_l[0][0], (std::vector<int>{5, 2, 5}));
  EXPECT_TRUE(sparse_id_l[0][1].empty());
  EXPECT_EQ(sparse_id_l[0][2], (std::vector<int>{7, 0}));
  EXPECT_EQ(sparse_id_l[0][3], (std::vector<int>{3}));
  EXPECT_EQ(sparse_id_l[10][19], (std::vector<int>{19}));
  EXPECT_EQ(sparse_id_l.size(), 11u);
  EXPECT_EQ(sparse_id_l[10].size(), 20u);
}

TEST_F(Loading, PatternLineBreaksMeanNothing) {
  std::string per_line, one_line;
  for (int j = 0; j < 220; ++j) {
    std::string record = "2 " + std::to_string(j % 20) + " " + std::to_string((j + 1) % 20);
    per_line += record + "\n";
    one_line += record + " ";
  }
  TextFile a(per_line), b(one_line);
  read_pattern_file(a.file, sparse_id_l);
  read_pattern_file(b.file, sparse_id_r);
  EXPECT_EQ(sparse_id_l, sparse_id_r);
}

// A table of another shape than the trainer's reads its own count of
// records, and the reading leaves the trainer's shape alone.
TEST_F(Loading, PatternTablesTakeTheirShapeFromTheTable) {
  const int relations = 12, rows = 21;
  std::string text;
  // Record j holds j itself, so [r][i] must be r * 21 + i: [1][0] is 21 and [11][20] is 251.
  for (int j = 0; j < relations * rows; ++j) text += "1 " + std::to_string(j) + "\n";
  TextFile in(text + "1 999\n");
  PatternTable table;
  shape_pattern_table(table, relations, rows);
  read_pattern_file(in.file, table);
  EXPECT_EQ(table[0][20], (std::vector<int>{20}));
  EXPECT_EQ(table[1][0], (std::vector<int>{21}));
  EXPECT_EQ(table[11][20], (std::vector<int>{relations * rows - 1}));
  EXPECT_EQ(relation_number, kPatternRelationsAtLeast);
  EXPECT_EQ(matrix_n, kPatternRowsAtLeast);

  PatternTable short_table;
  shape_pattern_table(short_table, relations, rows);
  // Seven characters are the last record, "1 251" with its line end, and the line end before it,
  // so 251 of the 252 records remain.
  TextFile cut(text.substr(0, text.size() - 7));
  EXPECT_THROW(read_pattern_file(cut.file, short_table), Error);
}

}  // namespace

namespace {

// The lean reading of a partitioned run: the same triples, console lines
// and relation means as the whole one, without its maps. The file repeats
// triples, leaves relation r2 without any, and brings in an unlisted name
// and a new relation.
TEST_F(Loading, LeanTriplesGiveTheWholeReadingsMeans) {
  const std::string text =
      "a r0 x\na r0 y\na r0 z\nb r0 x\nb r0 x\nc r1 a\nnew r1 a\nc r3 c\nx r0 a\n";
  auto read = [&](bool lean, std::string& console) {
    reset_globals();
    entity2id = {{"a", 0}, {"b", 1}, {"c", 2}, {"x", 3}, {"y", 4}, {"z", 5}};
    relation2id = {{"r0", 0}, {"r1", 1}, {"r2", 2}};
    entity_num = 6;
    relation_num = 3;
    TextFile in(text);
    std::ostringstream out;
    read_training_triples(in.file, train, out, lean);
    // The lean reading has to fill left_mean and right_mean itself, as it leaves no maps to derive
    // them from.
    if (!lean) compute_relation_means();
    console = out.str();
    // make_tuple copies the vectors, so the first reading's results outlive the second call's
    // reset.
    return std::make_tuple(train.triple_head, train.triple_relation, train.triple_tail, left_mean, right_mean,
                           relation_num, train.known_triples.size(), left_entity.size());
  };
  std::string whole_console, lean_console;
  const auto whole = read(false, whole_console);
  const auto lean = read(true, lean_console);
  EXPECT_EQ(lean_console, whole_console);
  EXPECT_EQ(std::get<0>(lean), std::get<0>(whole));
  EXPECT_EQ(std::get<1>(lean), std::get<1>(whole));
  EXPECT_EQ(std::get<2>(lean), std::get<2>(whole));
  EXPECT_EQ(std::get<5>(lean), 4);  // r3 came in
  for (int r = 0; r < 4; ++r) {
    const double w_left = std::get<3>(whole).at(r), l_left = std::get<3>(lean).at(r);
    const double w_right = std::get<4>(whole).at(r), l_right = std::get<4>(lean).at(r);
    // r2 has no triples, so both means are NaN there and == alone would fail.
    EXPECT_TRUE(l_left == w_left || (std::isnan(l_left) && std::isnan(w_left))) << r;
    EXPECT_TRUE(l_right == w_right || (std::isnan(l_right) && std::isnan(w_right))) << r;
  }
  EXPECT_EQ(std::get<3>(lean).at(0), 6.0 / 3);  // six triples of r0, heads a, b, x
  EXPECT_EQ(std::get<4>(lean).at(0), 6.0 / 4);  // tails x, y, z, a
  EXPECT_TRUE(std::isnan(std::get<3>(lean).at(2)));
  // The lean reading keeps no maps.
  EXPECT_EQ(std::get<6>(lean), 0u);
  EXPECT_EQ(std::get<7>(lean), 0u);
  EXPECT_GT(std::get<6>(whole), 0u);
}

}  // namespace
