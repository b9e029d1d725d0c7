#include "eval/link_prediction.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_set>

#include "common/parallel_for.h"
#include "model/model.h"
#include "model/projection.h"
#include "util/lanes.h"
#include "util/scratch_row.h"

namespace kgsparse {

double rank_of(long lower, long equal, TiePolicy ties) {
  switch (ties) {
    case TiePolicy::optimistic:
      return 1.0 + lower;
    case TiePolicy::pessimistic:
      return 1.0 + lower + equal;
    case TiePolicy::mean:
      break;
  }
  return 1.0 + lower + equal / 2.0;
}

void RankSummary::add(double rank) {
  ++count;
  mean_rank += rank;
  mrr += 1.0 / rank;
  hits1 += rank <= 1;
  hits3 += rank <= 3;
  hits10 += rank <= 10;
}

void RankSummary::finish() {
  if (count == 0) return;
  for (double* v : {&mean_rank, &mrr, &hits1, &hits3, &hits10}) *v /= count;
}

KnownPositives::KnownPositives(const std::vector<const std::vector<IdTriple>*>& splits) {
  for (const auto* split : splits)
    for (const IdTriple& t : *split)
      if (t.label == 1) {
        by_head_.push_back({t.relation, t.head, t.tail});
        by_tail_.push_back({t.relation, t.tail, t.head});
      }
  for (std::vector<Entry>* v : {&by_head_, &by_tail_}) {
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end()), v->end());
  }
}

std::span<const KnownPositives::Entry> KnownPositives::range(const std::vector<Entry>& sorted, int relation,
                                                             int given) {
  const Entry low{relation, given, std::numeric_limits<int>::min()};
  const Entry high{relation, given, std::numeric_limits<int>::max()};
  auto first = std::lower_bound(sorted.begin(), sorted.end(), low);
  auto last = std::upper_bound(first, sorted.end(), high);
  return {first, last};
}

namespace {

// Candidates go in blocks whose projections stay in the core's cache while
// a chunk of queries scores them.
constexpr long kBlock = 256;
constexpr long kChunk = 32;  // queries at the most

// Projections of every entity through one relation's matrix of one side,
// component by component: component i of entity e at [i * entities + e].
struct ProjectedSide {
  std::vector<double> values;
  long entities = 0;
  double at(int e, int i) const { return values[static_cast<std::size_t>(i) * entities + e]; }
};

// The distance of (head, tail), term by term as the trainer's projected
// distance takes it.
double distance_of(const ProjectedSide& heads, int h, const ProjectedSide& tails, int t, const double* relation,
                   int dim, bool l1) {
  double sum = 0.0;
  for (int i = 0; i < dim; ++i) {
    const double d = (tails.at(t, i) - heads.at(h, i)) - relation[i] * 1.0;
    sum = l1 ? std::fabs(d) + sum : d * d + sum;
  }
  return sum;
}

LANES_INLINE Lanes absolute(Lanes v) {
  const LaneBits magnitude = {0x7fffffffffffffffLL, 0x7fffffffffffffffLL, 0x7fffffffffffffffLL, 0x7fffffffffffffffLL};
  return reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(v) & magnitude);
}

// The distances of candidates first .. first + n - 1 on the side of
// candidates against the fixed entity's projection on the other: each sum
// in component order from 0.0, four candidates side by side, so every
// distance has the bits of distance_of.
LANES_FOR_THE_MACHINE
void candidate_distances(const ProjectedSide& candidates, long first, long n, const double* fixed,
                         const double* relation, int dim, bool candidates_are_tails, bool l1, double* out) {
  for (long e = 0; e < n; ++e) out[e] = 0.0;
  for (int i = 0; i < dim; ++i) {
    const double* row = candidates.values.data() + static_cast<std::size_t>(i) * candidates.entities + first;
    const double f = fixed[i];
    const double r = relation[i] * 1.0;
    long e = 0;
    for (; e + 4 <= n; e += 4) {
      const Lanes v = load_lanes(row + e);
      const Lanes d = candidates_are_tails ? (v - f) - r : (f - v) - r;
      store_lanes(out + e, (l1 ? absolute(d) : d * d) + load_lanes(out + e));
    }
    for (; e < n; ++e) {
      const double d = candidates_are_tails ? (row[e] - f) - r : (f - row[e]) - r;
      out[e] = (l1 ? std::fabs(d) : d * d) + out[e];
    }
  }
}

// The entity vectors component-major: component k of entity e at [k * entities + e].
void transpose_entities(const Model& model, int entities, int threads, ProjectedSide& out) {
  const int dim = model.size;
  out.entities = entities;
  out.values.resize(static_cast<std::size_t>(entities) * dim);
  parallel_for((entities + kBlock - 1) / kBlock, threads, [&](long b) {
    for (long e = b * kBlock; e < std::min<long>((b + 1) * kBlock, entities); ++e) {
      const double* v = model.entity2vec[static_cast<int>(e)].data();
      for (int k = 0; k < dim; ++k) out.values[static_cast<std::size_t>(k) * entities + e] = v[k];
    }
  });
}

// Projections of the n entities from first on through one side's matrix,
// from and into component-major tables of stride entries per component.
// Each sum runs along row i in the row's order from 0.0, as Model::project
// takes it, eight and four entities side by side: every value has its bits.
LANES_FOR_THE_MACHINE
void project_block(const double* vectors, long first, long n, const double* column0, std::size_t matrix_stride,
                   const PatternRows& rows, int dim, double* out, std::size_t stride) {
  for (int i = 0; i < dim; ++i) {
    const std::vector<int>& row = rows[i];
    const double* column = column0 + i;
    double* target = out + static_cast<std::size_t>(i) * stride + first;
    const double* source = vectors + first;
    long j = 0;
    for (; j + 8 <= n; j += 8) {
      Lanes low = {0.0, 0.0, 0.0, 0.0}, high = low;
      for (int k : row) {
        const double a = column[k * matrix_stride];
        const double* e = source + static_cast<std::size_t>(k) * stride + j;
        low = load_lanes(e) * a + low;
        high = load_lanes(e + 4) * a + high;
      }
      store_lanes(target + j, low);
      store_lanes(target + j + 4, high);
    }
    for (; j < n; ++j) {
      double p = 0.0;
      for (int k : row) p = source[static_cast<std::size_t>(k) * stride + j] * column[k * matrix_stride] + p;
      target[j] = p;
    }
  }
}

void project_all(const Model& model, const ProjectedSide& vectors, int relation, bool tail_side, int threads,
                 ProjectedSide& out) {
  const int dim = model.size;
  const PatternRows& rows = tail_side ? model.patterns->tail[relation] : model.patterns->head[relation];
  ConstMatrixView A = tail_side ? model.A_t[relation] : model.A_h[relation];
  const long entities = vectors.entities;
  out.entities = entities;
  out.values.resize(static_cast<std::size_t>(entities) * dim);
  parallel_for((entities + kBlock - 1) / kBlock, threads, [&](long b) {
    const long first = b * kBlock;
    project_block(vectors.values.data(), first, std::min<long>(kBlock, entities - first), A.column(0), A.stride(),
                  rows, dim, out.values.data(), static_cast<std::size_t>(entities));
  });
}

// Counts of candidates scoring below and equal to the truth.
struct Counts {
  long lower = 0, equal = 0;
  void add(double s, double truth, long times) {
    lower += times * (s < truth);
    equal += times * (s == truth);
  }
};

}  // namespace

namespace {

// One relation's queries against every candidate, the work split into chunks
// of queries times slices of the candidates, so that a relation of few
// queries still keeps every thread busy; the counts, whole numbers, add up
// the same in any split.
void rank_relation(const Model& model, int r, const std::vector<IdTriple>& test, const std::vector<long>& mine,
                   const KnownPositives& known, const ProjectedSide& heads, const ProjectedSide& tails, TiePolicy ties,
                   int threads, std::vector<Ranks>& ranks) {
  const int dim = model.size;
  const bool l1 = Model::kL1;
  const long entities = heads.entities;
  const double* relation = model.relation2vec[r].data();
  const long queries = static_cast<long>(mine.size());
  const long chunks = (queries + kChunk - 1) / kChunk;
  const long blocks = (entities + kBlock - 1) / kBlock;
  const long slices = std::clamp<long>((threads + chunks - 1) / chunks, 1, blocks);
  std::vector<double> truth(queries), fixed_head(static_cast<std::size_t>(queries) * dim), fixed_tail(fixed_head.size());
  for (long q = 0; q < queries; ++q) {
    const IdTriple& t = test[mine[q]];
    truth[q] = distance_of(heads, t.head, tails, t.tail, relation, dim, l1);
    for (int i = 0; i < dim; ++i) {
      fixed_head[q * dim + i] = heads.at(t.head, i);
      fixed_tail[q * dim + i] = tails.at(t.tail, i);
    }
  }
  // Raw counts over all candidates, per slice and query.
  std::vector<Counts> head_side(static_cast<std::size_t>(slices) * queries), tail_side(head_side.size());
  parallel_for(chunks * slices, threads, [&](long item) {
    const long chunk = item / slices, slice = item % slices;
    const long first = chunk * kChunk, count = std::min<long>(kChunk, queries - first);
    const long from = blocks * slice / slices * kBlock, to = std::min(entities, blocks * (slice + 1) / slices * kBlock);
    std::vector<double> scores(kBlock);
    for (long block = from; block < to; block += kBlock) {
      const long n = std::min<long>(kBlock, to - block);
      for (long q = first; q < first + count; ++q) {
        Counts& tail_counts = tail_side[slice * queries + q];
        Counts& head_counts = head_side[slice * queries + q];
        candidate_distances(tails, block, n, &fixed_head[q * dim], relation, dim, true, l1, scores.data());
        for (long e = 0; e < n; ++e) tail_counts.add(scores[e], truth[q], 1);
        candidate_distances(heads, block, n, &fixed_tail[q * dim], relation, dim, false, l1, scores.data());
        for (long e = 0; e < n; ++e) head_counts.add(scores[e], truth[q], 1);
      }
    }
  });
  for (long q = 0; q < queries; ++q) {
    const IdTriple& t = test[mine[q]];
    Counts head_raw, tail_raw;
    for (long s = 0; s < slices; ++s) {
      head_raw.lower += head_side[s * queries + q].lower, head_raw.equal += head_side[s * queries + q].equal;
      tail_raw.lower += tail_side[s * queries + q].lower, tail_raw.equal += tail_side[s * queries + q].equal;
    }
    // The true entity itself scores the truth: no candidate of its own.
    head_raw.add(truth[q], truth[q], -1);
    tail_raw.add(truth[q], truth[q], -1);
    // Filtered: the other known entities of the side leave the counts.
    Counts head_filtered = head_raw, tail_filtered = tail_raw;
    for (const KnownPositives::Entry& k : known.heads_of(r, t.tail))
      if (k[2] != t.head) head_filtered.add(distance_of(heads, k[2], tails, t.tail, relation, dim, l1), truth[q], -1);
    for (const KnownPositives::Entry& k : known.tails_of(t.head, r))
      if (k[2] != t.tail) tail_filtered.add(distance_of(heads, t.head, tails, k[2], relation, dim, l1), truth[q], -1);
    ranks[mine[q]] = {rank_of(head_raw.lower, head_raw.equal, ties), rank_of(head_filtered.lower, head_filtered.equal, ties),
                      rank_of(tail_raw.lower, tail_raw.equal, ties), rank_of(tail_filtered.lower, tail_filtered.equal, ties)};
  }
}

// The positive triples of test, grouped by relation, in order within each.
std::vector<std::vector<long>> queries_by_relation(const std::vector<IdTriple>& test, int relations) {
  std::vector<std::vector<long>> by(relations);
  for (std::size_t n = 0; n < test.size(); ++n)
    if (test[n].label == 1) by[test[n].relation].push_back(static_cast<long>(n));
  return by;
}

}  // namespace

std::vector<Ranks> rank_triples(const Model& model, const std::vector<IdTriple>& test, const KnownPositives& known,
                                int entities, TiePolicy ties, int threads,
                                const std::function<void(long done, long total)>& progress) {
  long total = 0, done = 0;
  for (const IdTriple& t : test) total += t.label == 1;
  std::vector<Ranks> ranks(test.size());
  ProjectedSide vectors, heads, tails;
  transpose_entities(model, entities, threads, vectors);
  const std::vector<std::vector<long>> by_relation = queries_by_relation(test, model.relations());
  for (int r = 0; r < model.relations(); ++r) {
    if (by_relation[r].empty()) continue;
    // Every entity projected once per relation and side, by the trainer's
    // own projection; the score then is the trainer's projected distance.
    project_all(model, vectors, r, false, threads, heads);
    project_all(model, vectors, r, true, threads, tails);
    rank_relation(model, r, test, by_relation[r], known, heads, tails, ties, threads, ranks);
    done += static_cast<long>(by_relation[r].size());
    if (progress) progress(done, total);
  }
  return ranks;
}

namespace {

// splitmix64: a small generator of its own, so that the draws take nothing
// from the C library's generator and depend on nothing but their seed.
struct SplitMix {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Uniform in 0 .. n - 1, without the bias of a plain modulo.
  std::uint64_t below(std::uint64_t n) {
    const std::uint64_t limit = ~std::uint64_t{0} - (~std::uint64_t{0} % n);
    for (;;)
      if (const std::uint64_t v = next(); v < limit) return v % n;
  }
};

}  // namespace

std::vector<int> sampled_candidates(int entities, long candidates, unsigned seed, long query, int side, int truth) {
  const long pool = entities - 1;  // every entity but the true one
  std::vector<int> drawn;
  if (candidates >= pool) {
    for (int e = 0; e < entities; ++e)
      if (e != truth) drawn.push_back(e);
    return drawn;
  }
  // Floyd's draw of candidates distinct positions of the pool.
  SplitMix rng{(static_cast<std::uint64_t>(seed) << 32) ^ (static_cast<std::uint64_t>(query) << 1) ^
               static_cast<std::uint64_t>(side)};
  std::unordered_set<long> chosen;
  chosen.reserve(static_cast<std::size_t>(candidates) * 2);
  for (long j = pool - candidates; j < pool; ++j) {
    const long t = static_cast<long>(rng.below(static_cast<std::uint64_t>(j) + 1));
    chosen.insert(chosen.count(t) ? j : t);
  }
  for (long position : chosen) drawn.push_back(static_cast<int>(position < truth ? position : position + 1));
  std::sort(drawn.begin(), drawn.end());
  return drawn;
}

std::vector<Ranks> rank_triples_sampled(const Model& model, const std::vector<IdTriple>& test,
                                        const KnownPositives& known, int entities, long candidates, unsigned seed,
                                        TiePolicy ties, int threads) {
  const int dim = model.size;
  std::vector<Ranks> ranks(test.size());
  parallel_for(static_cast<long>(test.size()), threads, [&](long n) {
    const IdTriple& t = test[n];
    if (t.label != 1) return;
    const double* relation = model.relation2vec[t.relation].data();
    ScratchRow head(dim), tail(dim), other(dim);
    model.project(t.head, t.relation, false, head.data());
    model.project(t.tail, t.relation, true, tail.data());
    const double truth = projected_distance(head.data(), tail.data(), relation, 1.0, dim, Model::kL1);
    double rank[2][2];  // side (head, tail), raw and filtered
    for (int side = 0; side < 2; ++side) {
      const int true_entity = side == 0 ? t.head : t.tail;
      std::span<const KnownPositives::Entry> others =
          side == 0 ? known.heads_of(t.relation, t.tail) : known.tails_of(t.head, t.relation);
      Counts raw, filtered;
      for (int c : sampled_candidates(entities, candidates, seed, n, side, true_entity)) {
        model.project(c, t.relation, side == 1, other.data());
        const double s = side == 0 ? projected_distance(other.data(), tail.data(), relation, 1.0, dim, Model::kL1)
                                   : projected_distance(head.data(), other.data(), relation, 1.0, dim, Model::kL1);
        raw.add(s, truth, 1);
        const bool is_known = std::binary_search(others.begin(), others.end(), KnownPositives::Entry{
                                                     t.relation, side == 0 ? t.tail : t.head, c});
        if (!is_known) filtered.add(s, truth, 1);
      }
      rank[side][0] = rank_of(raw.lower, raw.equal, ties);
      rank[side][1] = rank_of(filtered.lower, filtered.equal, ties);
    }
    ranks[n] = {rank[0][0], rank[0][1], rank[1][0], rank[1][1]};
  });
  return ranks;
}

}  // namespace kgsparse
