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

void RankSummary::add(double rank, bool own_entity_top) {
  ++count;
  self_top += own_entity_top;
  mean_rank += rank;
  mrr += 1.0 / rank;
  hits1 += rank <= 1;
  hits3 += rank <= 3;
  hits10 += rank <= 10;
}

void RankSummary::finish() {
  if (count == 0) return;
  for (double* v : {&mean_rank, &mrr, &hits1, &hits3, &hits10, &self_top}) *v /= count;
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
// the queries of the relation score them.
constexpr long kBlock = 256;

// A table of vectors component by component: component i of entity e at
// [i * stride + e].
struct ComponentMajor {
  std::vector<double> values;
  long stride = 0;
};

LANES_INLINE Lanes absolute(Lanes v) {
  const LaneBits magnitude = {0x7fffffffffffffffLL, 0x7fffffffffffffffLL, 0x7fffffffffffffffLL, 0x7fffffffffffffffLL};
  return reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(v) & magnitude);
}

// The distances of n candidates, whose projections stand component-major in
// block (stride kBlock), against the fixed entity's projection on the other
// side: each sum in component order from 0.0, four candidates side by side,
// so every distance has the bits of the trainer's projected distance.
LANES_FOR_THE_MACHINE
void candidate_distances(const double* block, long n, const double* fixed, const double* relation, int dim,
                         bool candidates_are_tails, bool l1, double* out) {
  for (long e = 0; e < n; ++e) out[e] = 0.0;
  for (int i = 0; i < dim; ++i) {
    const double* row = block + static_cast<std::size_t>(i) * kBlock;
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

// The vectors of entities 0 .. entities - 1 component-major, once for every relation.
ComponentMajor transpose_entities(const Model& model, long entities, int threads) {
  const int dim = model.size;
  ComponentMajor out;
  out.stride = entities;
  out.values.resize(static_cast<std::size_t>(entities) * dim);
  parallel_for((entities + kBlock - 1) / kBlock, threads, [&](long b) {
    for (long e = b * kBlock; e < std::min<long>((b + 1) * kBlock, entities); ++e) {
      const double* v = model.entity2vec[static_cast<int>(e)].data();
      for (int k = 0; k < dim; ++k) out.values[static_cast<std::size_t>(k) * entities + e] = v[k];
    }
  });
  return out;
}

// The projections of the n entities from first on through one side's
// matrix into block (stride kBlock), from the component-major vectors. Each
// sum runs along row i in the row's order from 0.0, as Model::project takes
// it, eight entities side by side and the rest one by one: every value has
// its bits.
LANES_FOR_THE_MACHINE
void project_block(const ComponentMajor& vectors, long first, long n, const double* column0, std::size_t matrix_stride,
                   const PatternRows& rows, int dim, double* block) {
  const std::size_t stride = static_cast<std::size_t>(vectors.stride);
  const double* source = vectors.values.data() + first;
  for (int i = 0; i < dim; ++i) {
    const std::vector<int>& row = rows[i];
    const double* column = column0 + i;
    double* target = block + static_cast<std::size_t>(i) * kBlock;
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

// Counts of candidates scoring below and equal to the truth.
struct Counts {
  long lower = 0, equal = 0;
  void add(double s, double truth, long times) {
    lower += times * (s < truth);
    equal += times * (s == truth);
  }
  void add(const Counts& other) {
    lower += other.lower;
    equal += other.equal;
  }
};

// Whether the query's own entity is the top answer of the filtered
// candidates: raw counts against its score, from which it leaves itself and
// the known entities that the filter leaves (those other than the truth)
// leave; an own entity that the filter leaves out is no answer at all.
template <class Score>
bool own_entity_top(Counts raw_against_own, double own_score, int own, int truth,
                    std::span<const KnownPositives::Entry> known, Score score_of, TiePolicy ties) {
  raw_against_own.add(own_score, own_score, -1);
  for (const KnownPositives::Entry& k : known) {
    if (k[2] == truth) continue;
    if (k[2] == own) return false;
    raw_against_own.add(score_of(k[2]), own_score, -1);
  }
  return rank_of(raw_against_own.lower, raw_against_own.equal, ties) <= 1;
}

// One relation's queries against every candidate. The candidates are split
// into slices, one piece of work each; a slice projects each of its blocks
// once per side, in the cache, and scores it against every query, so no
// projection of all entities is ever stored. The counts, whole numbers, add
// up the same in any split.
void rank_relation(const Model& model, const ComponentMajor& vectors, int r, const std::vector<IdTriple>& test,
                   const std::vector<long>& mine, const KnownPositives& known, TiePolicy ties, int threads,
                   std::vector<Ranks>& ranks) {
  const int dim = model.size;
  const bool l1 = Model::kL1;
  const long entities = vectors.stride;
  const double* relation = model.relation2vec[r].data();
  const long queries = static_cast<long>(mine.size());
  const long blocks = (entities + kBlock - 1) / kBlock;
  const long slices = std::min<long>(blocks, 4L * threads);
  const PatternRows& head_rows = model.patterns->head[r];
  const PatternRows& tail_rows = model.patterns->tail[r];
  ConstMatrixView A_h = model.A_h[r], A_t = model.A_t[r];
  // The queries' own projections and scores, as Model::distance takes them,
  // and the scores of each query's own entity as its answer: the tail as
  // the head of the head query, the head as the tail of the tail query.
  std::vector<double> truth(queries), fixed_head(static_cast<std::size_t>(queries) * dim), fixed_tail(fixed_head.size());
  std::vector<double> own_head(queries), own_tail(queries);
  for (long q = 0; q < queries; ++q) {
    const IdTriple& t = test[mine[q]];
    model.project(t.head, r, false, &fixed_head[q * dim]);
    model.project(t.tail, r, true, &fixed_tail[q * dim]);
    truth[q] = projected_distance(&fixed_head[q * dim], &fixed_tail[q * dim], relation, 1.0, dim, l1);
    own_head[q] = model.distance(t.tail, t.tail, r);
    own_tail[q] = model.distance(t.head, t.head, r);
  }
  // Raw counts over all candidates, per slice and query, against the truth
  // and against the own entity.
  std::vector<Counts> head_side(static_cast<std::size_t>(slices) * queries), tail_side(head_side.size());
  std::vector<Counts> head_own(head_side.size()), tail_own(head_side.size());
  parallel_for(slices, threads, [&](long slice) {
    const long from = blocks * slice / slices * kBlock, to = std::min(entities, blocks * (slice + 1) / slices * kBlock);
    std::vector<double> projected(static_cast<std::size_t>(dim) * kBlock), scores(kBlock);
    for (long first = from; first < to; first += kBlock) {
      const long n = std::min<long>(kBlock, to - first);
      project_block(vectors, first, n, A_t.column(0), A_t.stride(), tail_rows, dim, projected.data());
      for (long q = 0; q < queries; ++q) {
        candidate_distances(projected.data(), n, &fixed_head[q * dim], relation, dim, true, l1, scores.data());
        Counts &c = tail_side[slice * queries + q], &own = tail_own[slice * queries + q];
        for (long e = 0; e < n; ++e) {
          c.add(scores[e], truth[q], 1);
          own.add(scores[e], own_tail[q], 1);
        }
      }
      project_block(vectors, first, n, A_h.column(0), A_h.stride(), head_rows, dim, projected.data());
      for (long q = 0; q < queries; ++q) {
        candidate_distances(projected.data(), n, &fixed_tail[q * dim], relation, dim, false, l1, scores.data());
        Counts &c = head_side[slice * queries + q], &own = head_own[slice * queries + q];
        for (long e = 0; e < n; ++e) {
          c.add(scores[e], truth[q], 1);
          own.add(scores[e], own_head[q], 1);
        }
      }
    }
  });
  for (long q = 0; q < queries; ++q) {
    const IdTriple& t = test[mine[q]];
    Counts head_raw, tail_raw, head_raw_own, tail_raw_own;
    for (long s = 0; s < slices; ++s) {
      head_raw.add(head_side[s * queries + q]);
      tail_raw.add(tail_side[s * queries + q]);
      head_raw_own.add(head_own[s * queries + q]);
      tail_raw_own.add(tail_own[s * queries + q]);
    }
    // The true entity itself scores the truth: no candidate of its own.
    head_raw.add(truth[q], truth[q], -1);
    tail_raw.add(truth[q], truth[q], -1);
    // Filtered: the other known entities of the side leave the counts.
    Counts head_filtered = head_raw, tail_filtered = tail_raw;
    for (const KnownPositives::Entry& k : known.heads_of(r, t.tail))
      if (k[2] != t.head) head_filtered.add(model.distance(k[2], t.tail, r), truth[q], -1);
    for (const KnownPositives::Entry& k : known.tails_of(t.head, r))
      if (k[2] != t.tail) tail_filtered.add(model.distance(t.head, k[2], r), truth[q], -1);
    ranks[mine[q]] = {rank_of(head_raw.lower, head_raw.equal, ties), rank_of(head_filtered.lower, head_filtered.equal, ties),
                      rank_of(tail_raw.lower, tail_raw.equal, ties), rank_of(tail_filtered.lower, tail_filtered.equal, ties)};
    ranks[mine[q]].head_self_top =
        own_entity_top(head_raw_own, own_head[q], t.tail, t.head, known.heads_of(r, t.tail),
                       [&](int e) { return model.distance(e, t.tail, r); }, ties);
    ranks[mine[q]].tail_self_top =
        own_entity_top(tail_raw_own, own_tail[q], t.head, t.tail, known.tails_of(t.head, r),
                       [&](int e) { return model.distance(t.head, e, r); }, ties);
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
  const ComponentMajor vectors = transpose_entities(model, entities, threads);
  const std::vector<std::vector<long>> by_relation = queries_by_relation(test, model.relations());
  for (int r = 0; r < model.relations(); ++r) {
    if (by_relation[r].empty()) continue;
    // Every entity projected once per relation and side, by the trainer's
    // own projection; the score then is the trainer's projected distance.
    rank_relation(model, vectors, r, test, by_relation[r], known, ties, threads, ranks);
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
    bool self_top[2];   // the own entity first, by side
    for (int side = 0; side < 2; ++side) {
      const int true_entity = side == 0 ? t.head : t.tail;
      std::span<const KnownPositives::Entry> others =
          side == 0 ? known.heads_of(t.relation, t.tail) : known.tails_of(t.head, t.relation);
      // The query's own entity (the other side's) as this side's answer,
      // drawn or not, against the truth and the filtered drawn candidates.
      const int own = side == 0 ? t.tail : t.head;
      auto score_of = [&](int e) {
        return side == 0 ? model.distance(e, t.tail, t.relation) : model.distance(t.head, e, t.relation);
      };
      const double own_score = score_of(own);
      const auto is_known = [&](int e) {
        return std::binary_search(others.begin(), others.end(),
                                  KnownPositives::Entry{t.relation, side == 0 ? t.tail : t.head, e});
      };
      Counts raw, filtered, against_own;
      if (own != true_entity) against_own.add(truth, own_score, 1);
      for (int c : sampled_candidates(entities, candidates, seed, n, side, true_entity)) {
        model.project(c, t.relation, side == 1, other.data());
        const double s = side == 0 ? projected_distance(other.data(), tail.data(), relation, 1.0, dim, Model::kL1)
                                   : projected_distance(head.data(), other.data(), relation, 1.0, dim, Model::kL1);
        raw.add(s, truth, 1);
        if (is_known(c)) continue;
        filtered.add(s, truth, 1);
        if (c != own) against_own.add(s, own_score, 1);
      }
      rank[side][0] = rank_of(raw.lower, raw.equal, ties);
      rank[side][1] = rank_of(filtered.lower, filtered.equal, ties);
      self_top[side] = (own == true_entity || !is_known(own)) && rank_of(against_own.lower, against_own.equal, ties) <= 1;
    }
    ranks[n] = {rank[0][0], rank[0][1], rank[1][0], rank[1][1], self_top[0], self_top[1]};
  });
  return ranks;
}

}  // namespace kgsparse
