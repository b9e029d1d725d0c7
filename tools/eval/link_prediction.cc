#include "eval/link_prediction.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "common/parallel_for.h"
#include "eval/candidate_block.h"
#include "model/model.h"
#include "model/projection.h"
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

using Entry = KnownPositives::Entry;

// One side of a query, counted against the truth and against the score of
// the query's own entity as its answer: over every candidate, and over the
// known entities other than the true one. Whole numbers, the same in any
// split of the candidates and any order.
struct SideCounts {
  Counts raw, known, raw_own, known_own;
  void add(const SideCounts& o) {
    for (auto [to, from] : {std::pair{&raw, &o.raw}, {&known, &o.known}, {&raw_own, &o.raw_own},
                            {&known_own, &o.known_own}}) {
      to->lower += from->lower;
      to->equal += from->equal;
    }
  }
};

// One relation's queries (its positive test triples): their own projections
// and scores, as Model::distance takes them, and their known entities; the
// scores of each query's own entity as its answer (the tail as the head of
// the head query, the head as the tail of the tail query) and whether the
// filter leaves it out, being another known entity of the side.
struct RelationQueries {
  int relation = 0;
  std::vector<long> triples;                          // positions in test
  std::vector<double> truth, fixed_head, fixed_tail;  // per query; the projections dim each
  std::vector<const double*> heads, tails;            // each query's fixed projections
  std::vector<std::span<const Entry>> known_heads, known_tails;
  std::vector<double> own_head, own_tail;
  std::vector<char> own_head_known, own_tail_known;
  long slices = 0;
  std::atomic<long> slices_left{0};
  std::mutex mutex;  // guards the counts, to which every slice adds its own
  std::vector<SideCounts> head_counts, tail_counts;
};

// The positive triples of test, grouped by relation, in order within each,
// the relations of most queries first (the longest work goes out first).
std::vector<std::unique_ptr<RelationQueries>> queries_by_relation(const std::vector<IdTriple>& test, int relations) {
  std::vector<std::unique_ptr<RelationQueries>> by(relations);
  for (std::size_t n = 0; n < test.size(); ++n) {
    if (test[n].label != 1) continue;
    auto& r = by[test[n].relation];
    if (!r) r = std::make_unique<RelationQueries>();
    r->relation = test[n].relation;
    r->triples.push_back(static_cast<long>(n));
  }
  std::erase(by, nullptr);
  std::stable_sort(by.begin(), by.end(),
                   [](const auto& a, const auto& b) { return a->triples.size() > b->triples.size(); });
  return by;
}

// Whether entity is one of a query's known entities (sorted by entity).
bool is_known(std::span<const Entry> known, int entity) {
  auto k = std::lower_bound(known.begin(), known.end(), entity, [](const Entry& e, int v) { return e[2] < v; });
  return k != known.end() && (*k)[2] == entity;
}

// The fixed projections, truths, known entities and own entities of every query.
void prepare_queries(const Model& model, const std::vector<IdTriple>& test, const KnownPositives& known, int threads,
                     std::vector<std::unique_ptr<RelationQueries>>& by) {
  const int dim = model.size;
  std::vector<std::pair<RelationQueries*, long>> all;
  for (auto& r : by) {
    const std::size_t queries = r->triples.size();
    for (auto* v : {&r->truth, &r->own_head, &r->own_tail}) v->resize(queries);
    r->fixed_head.resize(queries * dim);
    r->fixed_tail.resize(queries * dim);
    r->heads.resize(queries);
    r->tails.resize(queries);
    r->known_heads.resize(queries);
    r->known_tails.resize(queries);
    r->own_head_known.resize(queries);
    r->own_tail_known.resize(queries);
    r->head_counts.resize(queries);
    r->tail_counts.resize(queries);
    for (std::size_t q = 0; q < queries; ++q) all.push_back({r.get(), static_cast<long>(q)});
  }
  parallel_for(static_cast<long>(all.size()), threads, [&](long n) {
    RelationQueries& r = *all[n].first;
    const long q = all[n].second;
    const IdTriple& t = test[r.triples[q]];
    r.heads[q] = &r.fixed_head[q * dim];
    r.tails[q] = &r.fixed_tail[q * dim];
    model.project(t.head, r.relation, false, &r.fixed_head[q * dim]);
    model.project(t.tail, r.relation, true, &r.fixed_tail[q * dim]);
    r.truth[q] =
        projected_distance(r.heads[q], r.tails[q], model.relation2vec[r.relation].data(), 1.0, dim, Model::kL1);
    r.known_heads[q] = known.heads_of(r.relation, t.tail);
    r.known_tails[q] = known.tails_of(t.head, r.relation);
    r.own_head[q] = model.distance(t.tail, r.relation, t.tail);
    r.own_tail[q] = model.distance(t.head, r.relation, t.head);
    r.own_head_known[q] = t.tail != t.head && is_known(r.known_heads[q], t.tail);
    r.own_tail_known[q] = t.head != t.tail && is_known(r.known_tails[q], t.head);
  });
}

// The known entities of a query that fall in the block, other than the true
// one, counted by their distances in the block.
void count_known(const CandidateBlock& block, const QuerySide& side, const double* fixed, double truth, double own,
                 int true_entity, std::span<const Entry> known, SideCounts& counts) {
  auto k = std::lower_bound(known.begin(), known.end(), block.first,
                            [](const Entry& e, long first) { return e[2] < first; });
  for (; k != known.end() && (*k)[2] < block.first + block.count; ++k) {
    if ((*k)[2] == true_entity) continue;
    const double s = block_distance(block, (*k)[2] - block.first, side, fixed);
    counts.known.add(s, truth, 1);
    counts.known_own.add(s, own, 1);
  }
}

// One side of a relation's queries against a block.
void count_side(const CandidateBlock& block, const QuerySide& side, const RelationQueries& r,
                const std::vector<IdTriple>& test, std::vector<SideCounts>& counts) {
  const bool tails = side.candidates_are_tails;
  const std::size_t queries = r.triples.size();
  const std::vector<const double*>& fixed = tails ? r.heads : r.tails;
  const std::vector<double>& own = tails ? r.own_tail : r.own_head;
  std::vector<Counts> raw(queries), raw_own(queries);
  count_block(block, side, fixed.data(), r.truth.data(), static_cast<int>(queries), raw.data(), own.data(),
              raw_own.data());
  for (std::size_t q = 0; q < queries; ++q) {
    const IdTriple& t = test[r.triples[q]];
    counts[q].add({raw[q], {}, raw_own[q], {}});
    count_known(block, side, fixed[q], r.truth[q], own[q], tails ? t.tail : t.head,
                tails ? r.known_tails[q] : r.known_heads[q], counts[q]);
  }
}

// The candidate blocks of a spread's ranges, each (first, count): those of
// every entity, at multiples of the block, for one process.
std::vector<std::pair<long, long>> candidate_blocks(const CandidateSpread& spread, long entities) {
  std::vector<std::pair<long, long>> ranges = spread.ranges;
  if (ranges.empty()) ranges.push_back({0, entities});
  std::vector<std::pair<long, long>> blocks;
  for (const auto& [first, end] : ranges)
    for (long at = first; at < std::min(end, entities); at += CandidateBlock::kBlock)
      blocks.push_back({at, std::min(CandidateBlock::kBlock, std::min(end, entities) - at)});
  return blocks;
}

// One slice of a relation's candidate blocks: each block projected once per
// side, in the cache, and scored against every query of the relation; the
// counts go to the relation's.
void rank_slice(const Model& model, const ComponentMajor& vectors, const std::vector<IdTriple>& test,
                const std::vector<std::pair<long, long>>& blocks, RelationQueries& r, long slice) {
  const long count = static_cast<long>(blocks.size());
  const long from = count * slice / r.slices, to = count * (slice + 1) / r.slices;
  const double* relation = model.relation2vec[r.relation].data();
  const QuerySide tails{relation, true, Model::kL1}, heads{relation, false, Model::kL1};
  CandidateBlock block(model.size);
  std::vector<SideCounts> tail_counts(r.triples.size()), head_counts(r.triples.size());
  for (long b = from; b < to; ++b) {
    const auto [first, n] = blocks[b];
    project_block(vectors, first, n, model.A_t[r.relation], model.patterns->tail[r.relation], block);
    count_side(block, tails, r, test, tail_counts);
    project_block(vectors, first, n, model.A_h[r.relation], model.patterns->head[r.relation], block);
    count_side(block, heads, r, test, head_counts);
  }
  const std::lock_guard<std::mutex> lock(r.mutex);
  for (std::size_t q = 0; q < r.triples.size(); ++q) {
    r.head_counts[q].add(head_counts[q]);
    r.tail_counts[q].add(tail_counts[q]);
  }
}

// Every query's counts, relation after relation, through the spread's sum
// of every process's.
void add_all_counts(const CandidateSpread& spread, std::vector<std::unique_ptr<RelationQueries>>& by) {
  std::vector<long> flat;
  auto each = [&](auto visit) {
    for (auto& r : by)
      for (std::vector<SideCounts>* side : {&r->head_counts, &r->tail_counts})
        for (SideCounts& c : *side)
          for (Counts* k : {&c.raw, &c.known, &c.raw_own, &c.known_own}) visit(*k);
  };
  each([&](Counts& k) { flat.insert(flat.end(), {k.lower, k.equal}); });
  spread.add_all(flat);
  std::size_t at = 0;
  each([&](Counts& k) {
    k.lower = flat[at++];
    k.equal = flat[at++];
  });
}

// A side's ranks from its counts: the raw and filtered ranks of the truth,
// which is no candidate of its own, and whether the own entity is the top
// answer of the filtered candidates (the truth among them), which it is not
// when the filter leaves it out.
void side_ranks(const SideCounts& c, bool own_known, TiePolicy ties, double& raw, double& filtered, bool& own_top) {
  raw = rank_of(c.raw.lower, c.raw.equal - 1, ties);
  filtered = rank_of(c.raw.lower - c.known.lower, c.raw.equal - 1 - c.known.equal, ties);
  own_top = !own_known && rank_of(c.raw_own.lower - c.known_own.lower, c.raw_own.equal - 1 - c.known_own.equal, ties) <= 1;
}

}  // namespace

// The slices of every relation's candidates are one pool of work, so that
// relations of few queries keep every thread busy too.
std::vector<Ranks> rank_triples(const Model& model, const std::vector<IdTriple>& test, const KnownPositives& known,
                                int entities, TiePolicy ties, int threads,
                                const std::function<void(long done, long total)>& progress,
                                const CandidateSpread& spread) {
  long total = 0, done = 0;
  for (const IdTriple& t : test) total += t.label == 1;
  const ComponentMajor vectors = transpose_entities(model, entities, threads);
  std::vector<std::unique_ptr<RelationQueries>> by = queries_by_relation(test, model.relations());
  prepare_queries(model, test, known, threads, by);
  const std::vector<std::pair<long, long>> blocks = candidate_blocks(spread, entities);
  std::vector<std::pair<RelationQueries*, long>> work;
  for (auto& r : by) {
    r->slices = std::max<long>(1, std::min<long>(static_cast<long>(blocks.size()), 4L * threads));
    r->slices_left = r->slices;
    for (long s = 0; s < r->slices; ++s) work.push_back({r.get(), s});
  }
  std::mutex progress_mutex;
  parallel_for(static_cast<long>(work.size()), threads, [&](long n) {
    RelationQueries& r = *work[n].first;
    rank_slice(model, vectors, test, blocks, r, work[n].second);
    if (--r.slices_left == 0 && progress) {
      const std::lock_guard<std::mutex> lock(progress_mutex);
      done += static_cast<long>(r.triples.size());
      progress(done, total);
    }
  });
  if (spread.add_all) add_all_counts(spread, by);
  std::vector<Ranks> ranks(test.size());
  for (const auto& r : by)
    for (std::size_t q = 0; q < r->triples.size(); ++q) {
      Ranks& k = ranks[r->triples[q]];
      side_ranks(r->head_counts[q], r->own_head_known[q], ties, k.head_raw, k.head_filtered, k.head_self_top);
      side_ranks(r->tail_counts[q], r->own_tail_known[q], ties, k.tail_raw, k.tail_filtered, k.tail_self_top);
    }
  return ranks;
}

namespace {

ExactRanking exact_ranking_set = nullptr;

}  // namespace

void set_exact_ranking(ExactRanking ranking) { exact_ranking_set = ranking; }
ExactRanking exact_ranking() { return exact_ranking_set; }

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

namespace {

// A query's drawn candidates of one side: projected a block at a time (the
// block's vectors gathered first), scored with the block's distance, which
// has the bits of Model::distance, and counted raw, filtered and against
// the own entity.
struct SampledSide {
  const Model& model;
  const IdTriple& t;
  int side;  // 0: heads are ranked, 1: tails
  const double* fixed;  // the other side's projection
  double truth, own_score;
  int own;
  std::span<const KnownPositives::Entry> others;
  bool is_known(int e) const {
    return std::binary_search(others.begin(), others.end(),
                              KnownPositives::Entry{t.relation, side == 0 ? t.tail : t.head, e});
  }
};

struct SampledScratch {
  explicit SampledScratch(int dim) : block(dim) {}
  CandidateBlock block;
  ComponentMajor gathered;
};

void count_sampled(const SampledSide& q, const std::vector<int>& drawn, SampledScratch& scratch, Counts& raw,
                   Counts& filtered, Counts& against_own) {
  const Model& model = q.model;
  const int r = q.t.relation;
  const QuerySide side{model.relation2vec[r].data(), q.side == 1, Model::kL1};
  ConstMatrixView matrix = q.side == 1 ? model.A_t[r] : model.A_h[r];
  const PatternRows& rows = q.side == 1 ? model.patterns->tail[r] : model.patterns->head[r];
  for (std::size_t first = 0; first < drawn.size(); first += CandidateBlock::kBlock) {
    const long count = std::min<long>(CandidateBlock::kBlock, static_cast<long>(drawn.size() - first));
    gather_entities(model, drawn.data() + first, count, scratch.gathered);
    project_block(scratch.gathered, 0, count, matrix, rows, scratch.block);
    for (long c = 0; c < count; ++c) {
      const int e = drawn[first + c];
      const double s = block_distance(scratch.block, c, side, q.fixed);
      raw.add(s, q.truth, 1);
      if (q.is_known(e)) continue;
      filtered.add(s, q.truth, 1);
      if (e != q.own) against_own.add(s, q.own_score, 1);
    }
  }
}

}  // namespace

std::vector<Ranks> rank_triples_sampled(const Model& model, const std::vector<IdTriple>& test,
                                        const KnownPositives& known, int entities, long candidates, unsigned seed,
                                        TiePolicy ties, int threads) {
  // Up to 16 queries share a task's scratch, fewer when that would leave
  // threads without a task.
  const long queries = static_cast<long>(test.size());
  const long per_task = std::clamp<long>(queries / std::max(threads, 1), 1, 16);
  const int dim = model.size;
  std::vector<Ranks> ranks(test.size());
  parallel_for((queries + per_task - 1) / per_task, threads, [&](long task) {
    SampledScratch scratch(dim);
    ScratchRow head(dim), tail(dim);
    for (long n = task * per_task; n < std::min((task + 1) * per_task, queries); ++n) {
      const IdTriple& t = test[n];
      if (t.label != 1) continue;
      const double* relation = model.relation2vec[t.relation].data();
      model.project(t.head, t.relation, false, head.data());
      model.project(t.tail, t.relation, true, tail.data());
      const double truth = projected_distance(head.data(), tail.data(), relation, 1.0, dim, Model::kL1);
      double rank[2][2];  // side (head, tail), raw and filtered
      bool self_top[2];   // the own entity first, by side
      for (int side = 0; side < 2; ++side) {
        const int true_entity = side == 0 ? t.head : t.tail;
        // The query's own entity (the other side's) as this side's answer,
        // drawn or not, against the truth and the filtered drawn candidates.
        const int own = side == 0 ? t.tail : t.head;
        const double own_score =
            side == 0 ? model.distance(own, t.relation, t.tail) : model.distance(t.head, t.relation, own);
        const SampledSide q{model, t, side, side == 0 ? tail.data() : head.data(), truth, own_score, own,
                            side == 0 ? known.heads_of(t.relation, t.tail) : known.tails_of(t.head, t.relation)};
        Counts raw, filtered, against_own;
        if (own != true_entity) against_own.add(truth, own_score, 1);
        count_sampled(q, sampled_candidates(entities, candidates, seed, n, side, true_entity), scratch, raw, filtered,
                      against_own);
        rank[side][0] = rank_of(raw.lower, raw.equal, ties);
        rank[side][1] = rank_of(filtered.lower, filtered.equal, ties);
        self_top[side] =
            (own == true_entity || !q.is_known(own)) && rank_of(against_own.lower, against_own.equal, ties) <= 1;
      }
      ranks[n] = {rank[0][0], rank[0][1], rank[1][0], rank[1][1], self_top[0], self_top[1]};
    }
  });
  return ranks;
}

}  // namespace kgsparse
