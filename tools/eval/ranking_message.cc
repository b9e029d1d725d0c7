/*
 * Flattens a ranking job into bytes and builds it again from them. ranking_message and
 * read_ranking_message must name the same fields in the same order and with the same types,
 * because the message carries no tags: a change to one needs the same change in the other. The
 * writer checks nothing; the reader checks ranges and ids as it goes, and Reader::fail adds the
 * position reached to each error.
 */
#include "eval/ranking_message.h"

#include <cstring>
#include <memory>
#include <string>

#include "util/error.h"

namespace kgsparse {

namespace {

// Appends the raw bytes of values, so it suits only types that may be copied byte by byte. The
// type of the argument decides the width written: a size() goes out as std::size_t and must be
// read back as one.
struct Writer {
  std::vector<char> bytes;
  template <class T>
  void put(const T* values, std::size_t count) {
    const char* from = reinterpret_cast<const char*>(values);
    bytes.insert(bytes.end(), from, from + count * sizeof(T));
  }
  template <class T>
  void put(T value) {
    put(&value, 1);
  }
};

// Reads the message front to back; every read, and every count before the
// table it sizes is made, is held to the bytes that are left.
class Reader {
 public:
  explicit Reader(const std::vector<char>& bytes) : bytes_(bytes) {}

  [[noreturn]] void fail(const std::string& why) const {
    throw Error("the first process's ranking: byte " + std::to_string(at_) + ": " + why);
  }
  template <class T>
  void get(T* values, std::size_t count) {
    // Dividing what is left, rather than multiplying count, keeps a huge count from overflowing
    // past the check. With 10 bytes left and 8-byte values, 10 / 8 = 1, so a count of 2 is
    // refused.
    if (count > left() / sizeof(T))
      fail("ends short: " + std::to_string(count * sizeof(T)) + " bytes wanted, " + std::to_string(left()) + " left");
    // An empty table may have a null data(), which memcpy must not be given even for zero bytes.
    if (count > 0) std::memcpy(values, bytes_.data() + at_, count * sizeof(T));
    at_ += count * sizeof(T);
  }
  template <class T>
  T get() {
    // Copied into a local because the value may lie at an offset not aligned for its type.
    T value{};
    get(&value, 1);
    return value;
  }
  // An int in [low, high].
  int get_int(int low, long high, const char* what) {
    const int value = get<int>();
    // The read has already moved at_, so the byte named in the error is the one after the value.
    if (value < low || value > high)
      fail(std::string(what) + " " + std::to_string(value) + " outside " + std::to_string(low) + " to " +
           std::to_string(high));
    return value;
  }
  // A count of items of item_bytes each, no more than the bytes left hold.
  std::size_t get_count(std::size_t item_bytes, const char* what) {
    const std::size_t count = get<std::size_t>();
    if (count > left() / item_bytes)
      fail(std::string(what) + ": " + std::to_string(count) + " more than the bytes hold");
    return count;
  }
  void expect_end() const {
    if (left() != 0) fail(std::to_string(left()) + " bytes past the message's end");
  }

 private:
  std::size_t left() const { return bytes_.size() - at_; }

  const std::vector<char>& bytes_;
  std::size_t at_ = 0;
};

void read_patterns(Reader& r, int relations, int size, SparsePatterns& patterns) {
  for (std::vector<PatternRows>* side : {&patterns.head, &patterns.tail}) {
    // Every relation and every row brings at least its own count, so sizeof(std::size_t) is the
    // least an item can take. That bounds both resizes before the items themselves are read.
    side->resize(r.get_count(sizeof(std::size_t), "pattern relations"));
    // More relations or rows than the model's are accepted; only fewer are refused.
    if (side->size() < static_cast<std::size_t>(relations)) r.fail("patterns of fewer relations than the model's");
    for (PatternRows& rows : *side) {
      rows.resize(r.get_count(sizeof(std::size_t), "pattern rows"));
      if (rows.size() < static_cast<std::size_t>(size)) r.fail("a pattern of fewer rows than the size");
      for (std::vector<int>& row : rows) {
        row.resize(r.get_count(sizeof(int), "pattern entries"));
        r.get(row.data(), row.size());
        for (int k : row)
          if (k < 0 || k >= size) r.fail("a pattern entry " + std::to_string(k) + " outside the vector");
      }
    }
  }
}

std::vector<KnownPositives::Entry> read_known(Reader& r, const Model& model) {
  std::vector<KnownPositives::Entry> known(r.get_count(sizeof(KnownPositives::Entry), "known positives"));
  r.get(known.data(), known.size());
  // The first number of an entry is held to the relations, the other two to the entities. The
  // model must have its shape before this is called.
  for (const KnownPositives::Entry& e : known)
    if (e[0] < 0 || e[0] >= model.relations() || e[1] < 0 || e[1] >= model.entities() || e[2] < 0 ||
        e[2] >= model.entities())
      r.fail("a known positive of an id the model does not have");
  return known;
}

}  // namespace

std::vector<char> ranking_message(const Model& model, const std::vector<IdTriple>& test, const KnownPositives& known,
                                  int entities, TiePolicy ties, int threads) {
  Writer w;
  w.put(entities), w.put(static_cast<int>(ties)), w.put(threads);
  w.put(model.size), w.put(model.entities()), w.put(model.relations());
  w.put(model.relation2vec.data(), model.relation2vec.count());
  w.put(model.entity2vec.data(), model.entity2vec.count());
  w.put(model.A_h.data(), model.A_h.count());
  w.put(model.A_t.data(), model.A_t.count());
  for (const std::vector<PatternRows>* side : {&model.patterns->head, &model.patterns->tail}) {
    w.put(side->size());
    for (const PatternRows& rows : *side) {
      w.put(rows.size());
      for (const std::vector<int>& row : rows) w.put(row.size()), w.put(row.data(), row.size());
    }
  }
  w.put(test.size()), w.put(test.data(), test.size());
  for (const std::vector<KnownPositives::Entry>* side : {&known.by_head(), &known.by_tail()})
    w.put(side->size()), w.put(side->data(), side->size());
  // bytes is a member of a local, which a plain return would copy; the move hands over the buffer.
  return std::move(w.bytes);
}

RankingJob read_ranking_message(const std::vector<char>& bytes) {
  Reader r(bytes);
  RankingJob job;
  // Read without limits, as the entity count it is held to comes later in the message.
  const int entities = r.get<int>();
  job.ties = static_cast<TiePolicy>(r.get_int(0, static_cast<int>(TiePolicy::pessimistic), "tie policy"));
  job.threads = r.get_int(1, 1 << 16, "thread count");
  const int size = r.get_int(1, 1 << 20, "size");
  const int entity_rows = r.get_int(1, 1L << 31, "entity count");
  const int relations = r.get_int(1, 1L << 31, "relation count");
  if (entities < 1 || entities > entity_rows)
    r.fail("candidates " + std::to_string(entities) + " outside the model's entities");
  job.entities = entities;
  // The tables' bytes are there before they are made.
  const double values =
      static_cast<double>(size) * (static_cast<double>(relations) + entity_rows) + 2.0 * size * size * relations;
  // Worked out in double because the product could overflow an integer. Size 100 with 10 relations
  // and 1000 entities needs 100 * 1010 + 2 * 100 * 100 * 10 = 301000 values. It is compared with
  // the whole message, so it only limits what is allocated; each get below still checks the bytes
  // left.
  if (values > static_cast<double>(bytes.size() / sizeof(double))) r.fail("tables larger than the message");
  // Handed to assign while still empty; read_patterns fills it through this pointer once the
  // tables before it are read.
  auto patterns = std::make_shared<SparsePatterns>();
  job.model.assign(entity_rows, relations, size, patterns);
  r.get(job.model.relation2vec.data(), job.model.relation2vec.count());
  r.get(job.model.entity2vec.data(), job.model.entity2vec.count());
  r.get(job.model.A_h.data(), job.model.A_h.count());
  r.get(job.model.A_t.data(), job.model.A_t.count());
  read_patterns(r, relations, size, *patterns);
  job.test.resize(r.get_count(sizeof(IdTriple), "queries"));
  r.get(job.test.data(), job.test.size());
  // The ids are checked after the copy and before the job is returned, so no ranking sees one out
  // of range.
  for (const IdTriple& t : job.test)
    if (t.head < 0 || t.head >= entity_rows || t.tail < 0 || t.tail >= entity_rows || t.relation < 0 ||
        t.relation >= relations)
      r.fail("a query of an id the model does not have");
  // by_head comes first, as written; both lists have the same layout, so a swap would pass every
  // check.
  std::vector<KnownPositives::Entry> by_head = read_known(r, job.model);
  std::vector<KnownPositives::Entry> by_tail = read_known(r, job.model);
  // Bytes left over mean the two sides disagree on the layout, so they are an error too.
  r.expect_end();
  job.known = KnownPositives(std::move(by_head), std::move(by_tail));
  return job;
}

}  // namespace kgsparse
