// The ranking kgsparse-eval-mpi's first process hands the others: read back
// whole it is the model, queries and known positives it was made of; cut
// short anywhere, lengthened, or with a count or id the model cannot have,
// it is refused with an error that says so, never read past its end.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "eval/ranking_message.h"
#include "util/error.h"

using namespace kgsparse;

namespace {

// The three sizes differ, so a dimension written or read in another's place changes the shape
// checks. Small ids also keep the message short enough to test every cut of it.
constexpr int kEntities = 5, kRelations = 2, kSize = 3;

Model small_model() {
  auto patterns = std::make_shared<SparsePatterns>();
  // Each relation gets three rows, one per component of kSize. Their lengths differ and the last
  // row names entry 1 twice, so a round trip has to keep row lengths and repeats as they are.
  for (std::vector<PatternRows>* side : {&patterns->head, &patterns->tail})
    side->assign(kRelations, PatternRows{{0, 1}, {2}, {1, 1}});
  Model model;
  model.assign(kEntities, kRelations, kSize, patterns);
  // The first value stored is 0.75 and the 21 vector components climb by 0.5 to 10.75; the 36
  // matrix entries then fall by 0.125 from 10.625 to 6.25. Head and tail matrices thus hold
  // different numbers, and a swap of the two shows. All of these steps are exact in binary.
  double v = 0.25;
  for (VectorTable* t : {&model.relation2vec, &model.entity2vec})
    for (std::size_t i = 0; i < t->count(); ++i) t->data()[i] = v += 0.5;
  for (MatrixTable* t : {&model.A_h, &model.A_t})
    for (std::size_t i = 0; i < t->count(); ++i) t->data()[i] = v -= 0.125;
  return model;
}

// Members initialise in declaration order: known is built from train and test, and bytes from
// everything above it, so bytes must stay last. Entity 4 in the first query is the highest id that
// five entities allow.
struct Message {
  Model model = small_model();
  std::vector<IdTriple> test{{0, 1, 4, 1}, {3, 0, 2, 1}};
  std::vector<IdTriple> train{{0, 1, 2, 1}};
  KnownPositives known{{&train, &test}};
  std::vector<char> bytes = ranking_message(model, test, known, 4, TiePolicy::pessimistic, 3);
};

// An accepted message gives an empty string, which fails the callers' searches for an error text.
// Only Error is caught: another exception, such as a failed allocation from a huge count, escapes
// and fails the test.
std::string error_of(const std::vector<char>& bytes) {
  try {
    read_ranking_message(bytes);
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

// The type of value decides how many bytes are overwritten, so callers cast to the field's width
// first. memcpy allows an offset that is not aligned for T; at plus that width must stay within
// bytes.
template <class T>
void put_at(std::vector<char>& bytes, std::size_t at, T value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

TEST(RankingMessage, ReadsBackWhatWasWritten) {
  const Message m;
  const RankingJob job = read_ranking_message(m.bytes);
  EXPECT_EQ(job.entities, 4);
  EXPECT_EQ(job.ties, TiePolicy::pessimistic);
  EXPECT_EQ(job.threads, 3);
  // The shape checks are fatal because the comparisons below read the job's tables through raw
  // pointers, with lengths taken from the original model.
  ASSERT_EQ(job.model.size, kSize);
  ASSERT_EQ(job.model.entities(), kEntities);
  ASSERT_EQ(job.model.relations(), kRelations);
  const std::pair<const double*, const double*> tables[] = {
      {job.model.relation2vec.data(), m.model.relation2vec.data()},
      {job.model.entity2vec.data(), m.model.entity2vec.data()},
      {job.model.A_h.data(), m.model.A_h.data()},
      {job.model.A_t.data(), m.model.A_t.data()}};
  const std::size_t counts[] = {m.model.relation2vec.count(), m.model.entity2vec.count(), m.model.A_h.count(),
                                m.model.A_t.count()};
  // Comparing bytes demands the very same doubles, with no tolerance for rounding.
  for (int t = 0; t < 4; ++t)
    EXPECT_EQ(std::memcmp(tables[t].first, tables[t].second, counts[t] * sizeof(double)), 0) << "table " << t;
  EXPECT_EQ(job.model.patterns->head, m.model.patterns->head);
  EXPECT_EQ(job.model.patterns->tail, m.model.patterns->tail);
  ASSERT_EQ(job.test.size(), 2u);
  EXPECT_EQ(job.test[1].head, 3);
  EXPECT_EQ(job.test[1].tail, 2);
  EXPECT_EQ(job.known.by_head(), m.known.by_head());
  EXPECT_EQ(job.known.by_tail(), m.known.by_tail());
  // The distance of the second query brings the tables and patterns together, as ranking would use
  // them.
  EXPECT_EQ(job.model.distance(3, 0, 2), m.model.distance(3, 0, 2));
}

TEST(RankingMessage, EveryShortFormAndALongOneAreRefused) {
  const Message m;
  for (std::size_t length = 0; length < m.bytes.size(); ++length) {
    // Each cut is copied into a vector of its own, from empty up to one byte short, so no leftover
    // bytes follow it in the same vector.
    const std::vector<char> cut(m.bytes.begin(), m.bytes.begin() + length);
    EXPECT_NE(error_of(cut).find("the first process's ranking: byte "), std::string::npos) << length << " bytes";
  }
  std::vector<char> longer = m.bytes;
  longer.push_back(0);
  EXPECT_NE(error_of(longer).find("1 bytes past the message's end"), std::string::npos) << error_of(longer);
}

TEST(RankingMessage, CountsAndIdsTheModelCannotHaveAreRefused) {
  // The layout: six ints, the tables' doubles, then the head patterns (a
  // count, and per relation a row count and per row its entries), ...,
  // and at the end the queries and the two tables of known positives.
  const Message m;
  // Six 4-byte ints take 24 bytes; 3 * (2 + 5) vector components and 2 * 9 * 2 matrix entries make
  // 57 doubles, or 456 bytes. The patterns therefore start at byte 480.
  const std::size_t tables = 24 + sizeof(double) * (kSize * (kRelations + kEntities) + 2 * kSize * kSize * kRelations);
  // Three counts come before the first entry: relations, rows of the first relation and entries of
  // its first row. With 8-byte counts that is byte 504.
  const std::size_t first_entry = tables + 3 * sizeof(std::size_t);
  const std::size_t known_bytes =
      2 * sizeof(std::size_t) + sizeof(KnownPositives::Entry) * (m.known.by_head().size() + m.known.by_tail().size());
  // Found by going back from the end over both known-positive tables and their two counts, then
  // over one query.
  const std::size_t last_query = m.bytes.size() - known_bytes - sizeof(IdTriple);
  const std::size_t last_known = m.bytes.size() - sizeof(KnownPositives::Entry);
  struct Case {
    const char* what;
    std::size_t at;
    long long value;
    bool wide;  // a 64-bit count, not an int
    const char* error;
  };
  // Most bad values sit just past a limit, such as entry 3 where size 3 allows 0 to 2. The count 1
  // << 30 still fits an int, but that many entities would need 24 GiB for their vectors alone.
  const Case cases[] = {
      {"tie policy", 4, 3, false, "tie policy 3 outside 0 to 2"},
      {"no threads", 8, 0, false, "thread count 0"},
      {"more candidates than entities", 0, kEntities + 1, false, "candidates 6 outside"},
      {"no candidates", 0, 0, false, "candidates 0 outside"},
      {"negative size", 12, -3, false, "size -3"},
      {"a relation count past the bytes", 20, 1 << 30, false, "tables larger than the message"},
      {"an entity count past the bytes", 16, 1 << 30, false, "tables larger than the message"},
      {"patterns of fewer relations", tables, 1, true, "patterns of fewer relations than the model's"},
      {"a pattern row count past the bytes", tables + 8, 1LL << 60, true, "more than the bytes hold"},
      {"a pattern entry past the size", first_entry, kSize, false, "pattern entry 3 outside"},
      {"a negative pattern entry", first_entry, -1, false, "pattern entry -1 outside"},
      {"a query's head past the entities", last_query, kEntities, false, "a query of an id"},
      {"a query's relation past the relations", last_query + 4, kRelations, false, "a query of an id"},
      {"a known positive's entity past the entities", last_known + 8, kEntities, false, "a known positive of an id"},
  };
  for (const Case& c : cases) {
    // A fresh copy per case leaves one damaged field, so the error can only come from that one.
    std::vector<char> bytes = m.bytes;
    if (c.wide)
      put_at(bytes, c.at, static_cast<std::size_t>(c.value));
    else
      put_at(bytes, c.at, static_cast<int>(c.value));
    const std::string error = error_of(bytes);
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
