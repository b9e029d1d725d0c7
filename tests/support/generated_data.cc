/*
 * Turns a shape and a seed into the full text of a data folder, held in memory as a DataSet for
 * the caller to write out. One FixtureRandom supplies the triples, the vectors and then both
 * pattern files, so what a draw gives depends on how many came before it. Adding, dropping or
 * moving a draw therefore changes the data made after it. The table of shapes at the end names the
 * cases to build.
 */
#include "support/generated_data.h"

#include <algorithm>
#include <sstream>

#include "util/shape_limits.h"

using namespace kgsparse;

namespace {

// A small linear congruential generator for the fixtures, so that making
// data takes nothing from the C library's generator.
class FixtureRandom {
 public:
  explicit FixtureRandom(std::uint64_t seed) : state_(seed * 2862933555777941757ULL + 3037000493ULL) {}
  // Takes the top 31 bits of the state, which fit an int and vary better than the low bits of such
  // a generator, and reduces them to 0 to n - 1. n must be above 0, since a remainder by 0 is
  // undefined.
  int below(int n) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<int>((state_ >> 33) % static_cast<std::uint64_t>(n));
  }

 private:
  std::uint64_t state_;
};

static std::string patterns(FixtureRandom& random, const Shape& s) {
  std::ostringstream out;
  // Relations named only in train.txt ("r_new") get the next id.
  const int relations = s.relations + (s.unlisted ? 1 : 0);
  for (int r = 0; r < pattern_file_relations(relations); ++r) {
    int width = 1 + random.below(std::max(s.size, 1));
    for (int i = 0; i < pattern_file_rows(s.size); ++i) {
      std::vector<int> row;
      if (i < s.size) {
        // Centres the row on i, then shifts it to stay within the size, so that it still holds i:
        // for size 7 and width 3, row 0 is 0 1 2, and row 6 starts at min(5, 4) = 4 and is 4 5 6.
        int start = std::min(std::max(i - width / 2, 0), s.size - width);
        for (int k = start; k < start + width; ++k) row.push_back(k);
        // Without empty_rows the conditions stop before below(), so these three steps draw
        // nothing.
        if (s.empty_rows && random.below(5) == 0) row.clear();
        if (s.empty_rows && !row.empty() && random.below(4) == 0) row.push_back(row[random.below(row.size())]);
        if (s.empty_rows && !row.empty() && random.below(3) == 0) std::swap(row.front(), row.back());
      } else {
        row.push_back(99);  // never read: beyond the size
      }
      out << row.size();
      for (int k : row) out << " " << k;
      out << "\n";
    }
  }
  return out.str();
}

}  // namespace

DataSet make_data(const Shape& s, std::uint64_t seed) {
  FixtureRandom random(seed);
  DataSet d;
  std::ostringstream ids, relations, triples, entity_vectors, relation_vectors;
  for (int e = 0; e < s.entities; ++e) ids << "e" << e << "\t" << e << "\n";
  for (int r = 0; r < s.relations; ++r) relations << "r" << r << "\t" << r << "\n";
  for (int n = 0; n < s.triples; ++n) {
    int r = random.below(s.relations);
    // Three in four triples move to relation 0, which also keeps its share of the rest: with 5
    // relations, 3/4 + 1/4 * 1/5 = 0.8.
    if (s.skewed && random.below(4) != 0) r = 0;
    // Even relations draw heads from the first 1 + entities / 5 entities, 13 of 60, so their heads
    // recur with many tails.
    int h = r % 2 == 0 ? random.below(1 + s.entities / 5) : random.below(s.entities);
    int t = random.below(s.entities);
    // The tail was drawn before it is replaced, so repeats leaves the random stream unchanged.
    if (s.repeats && n % 17 == 0) t = h;
    triples << "e" << h << " r" << r << " e" << t << "\n";
    if (s.repeats && n % 23 == 0) triples << "e" << h << " r" << r << " e" << t << "\n";
  }
  if (s.unlisted) triples << "stranger r0 e1\ne2 r_new e3\ne4 r_new stranger\n";
  for (int e = 0; e < s.entities; ++e) {
    for (int i = 0; i < pattern_file_rows(s.size); ++i) entity_vectors << (random.below(2001) - 1000) / 700.0 << " ";
    entity_vectors << "\n";
  }
  for (int r = 0; r < s.relations; ++r) {
    for (int i = 0; i < pattern_file_rows(s.size); ++i) relation_vectors << (random.below(2001) - 1000) / 1500.0 << " ";
    relation_vectors << "\n";
  }
  d.entity2id = ids.str();
  d.relation2id = relations.str();
  d.train = triples.str();
  d.set_num_l = patterns(random, s);
  d.set_num_r = patterns(random, s);
  d.entity2vec = entity_vectors.str();
  d.relation2vec = relation_vectors.str();
  return d;
}

const std::vector<Shape>& differential_shapes() {
  // Rows that stop at the three flags take the defaults for rate, batches and epochs. Repeats add
  // lines: 2600 triples gain 114, and 2714 over 4 batches is about the 680 samples named.
  static const std::vector<Shape> shapes = {
      {"bern, size 20", 60, 5, 700, 20, 1, false, false, false},
      {"unif, size 20, repeats", 50, 4, 600, 20, 0, true, false, false},
      {"bern, size 7, empty and repeated pattern entries", 40, 3, 500, 7, 1, true, true, false},
      {"unif, size 12, unlisted names", 45, 6, 550, 12, 0, false, true, true},
      {"bern, size 1, many relations", 30, 10, 400, 1, 1, true, true, true},
      {"bern, 18 relations, size 32, rate 0.005", 70, 18, 900, 32, 1, false, true, false, 0.005, 100, 40},
      {"unif, 40 relations, size 50, 50 batches", 80, 40, 1200, 50, 0, true, true, true, 0.001, 50, 20},
      {"bern, 40 relations, size 7, 7 batches", 60, 40, 400, 7, 1, false, true, true, 0.002, 7, 60},
      // Batches large enough to be trained on several threads.
      {"bern, 700 entities, batches of 680 samples", 700, 6, 2600, 20, 1, true, true, false, 0.001, 4, 30},
      {"unif, 18 relations, size 9, batches of 510 samples", 520, 18, 980, 9, 0, true, false, false, 0.003, 2, 30},
      // Buckets of 2 partitions whose batches a bucket trains on threads.
      {"bern, 2400 entities, 8000 triples", 2400, 6, 8000, 20, 1, false, false, false, 0.001, 4, 10},
      // One relation longer than a thread's share of a batch: its samples go
      // in head and tail parts, in the batches where all of them may.
      {"bern, one relation of most triples, batches of 600", 900, 5, 2400, 20, 1, false, false, false, 0.001, 4, 30,
       true},
      {"unif, one relation of most triples, repeated pattern entries", 700, 4, 2000, 12, 0, false, true, false, 0.002,
       3, 30, true},
      {"bern, 18 relations, size 20, fewer triples than batches", 12, 18, 40, 20, 1, false, false, false, 0.001, 50, 5},
  };
  return shapes;
}
