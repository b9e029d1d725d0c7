#include "eval/link_prediction.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

void project_all(const Model& model, int relation, bool tail_side, int entities, int threads, ProjectedSide& out) {
  const int dim = model.size;
  out.entities = entities;
  out.values.resize(static_cast<std::size_t>(entities) * dim);
  parallel_for(entities, threads, [&](long e) {
    ScratchRow row(dim);
    model.project(static_cast<int>(e), relation, tail_side, row.data());
    for (int i = 0; i < dim; ++i) out.values[static_cast<std::size_t>(i) * entities + e] = row.data()[i];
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

std::vector<Ranks> rank_triples(const Model& model, const std::vector<IdTriple>& test, const KnownPositives& known,
                                int entities, TiePolicy ties, int threads,
                                const std::function<void(long done, long total)>& progress) {
  long total = 0, done = 0;
  for (const IdTriple& t : test) total += t.label == 1;
  const int dim = model.size;
  const bool l1 = Model::kL1;
  std::vector<Ranks> ranks(test.size());
  ProjectedSide heads, tails;
  for (int r = 0; r < model.relation2vec.size(); ++r) {
    std::vector<long> mine;
    for (std::size_t n = 0; n < test.size(); ++n)
      if (test[n].relation == r && test[n].label == 1) mine.push_back(static_cast<long>(n));
    if (mine.empty()) continue;
    // Every entity projected once per relation and side, by the trainer's
    // own projection; the score then is the trainer's projected distance.
    project_all(model, r, false, entities, threads, heads);
    project_all(model, r, true, entities, threads, tails);
    const double* relation = model.relation2vec[r].data();
    // Chunks small enough that every thread has one, as far as the queries go.
    const long queries = static_cast<long>(mine.size());
    const long per_chunk = std::clamp<long>((queries + threads - 1) / threads, 1, kChunk);
    const long chunks = (queries + per_chunk - 1) / per_chunk;
    parallel_for(chunks, threads, [&](long chunk) {
      const long first = chunk * per_chunk, count = std::min<long>(per_chunk, queries - first);
      std::vector<double> truth(count), fixed_head(static_cast<std::size_t>(count) * dim),
          fixed_tail(fixed_head.size());
      std::vector<Counts> head_side(count), tail_side(count);  // raw counts over all candidates
      for (long q = 0; q < count; ++q) {
        const IdTriple& t = test[mine[first + q]];
        truth[q] = distance_of(heads, t.head, tails, t.tail, relation, dim, l1);
        for (int i = 0; i < dim; ++i) {
          fixed_head[q * dim + i] = heads.at(t.head, i);
          fixed_tail[q * dim + i] = tails.at(t.tail, i);
        }
      }
      std::vector<double> scores(kBlock);
      for (long block = 0; block < entities; block += kBlock) {
        const long n = std::min<long>(kBlock, entities - block);
        for (long q = 0; q < count; ++q) {
          candidate_distances(tails, block, n, &fixed_head[q * dim], relation, dim, true, l1, scores.data());
          for (long e = 0; e < n; ++e) tail_side[q].add(scores[e], truth[q], 1);
          candidate_distances(heads, block, n, &fixed_tail[q * dim], relation, dim, false, l1, scores.data());
          for (long e = 0; e < n; ++e) head_side[q].add(scores[e], truth[q], 1);
        }
      }
      for (long q = 0; q < count; ++q) {
        const IdTriple& t = test[mine[first + q]];
        // The true entity itself scores the truth: no candidate of its own.
        Counts head_raw = head_side[q], tail_raw = tail_side[q];
        head_raw.add(truth[q], truth[q], -1);
        tail_raw.add(truth[q], truth[q], -1);
        // Filtered: the other known entities of the side leave the counts.
        Counts head_filtered = head_raw, tail_filtered = tail_raw;
        for (const KnownPositives::Entry& k : known.heads_of(r, t.tail))
          if (k[2] != t.head)
            head_filtered.add(distance_of(heads, k[2], tails, t.tail, relation, dim, l1), truth[q], -1);
        for (const KnownPositives::Entry& k : known.tails_of(t.head, r))
          if (k[2] != t.tail)
            tail_filtered.add(distance_of(heads, t.head, tails, k[2], relation, dim, l1), truth[q], -1);
        ranks[mine[first + q]] = {
            rank_of(head_raw.lower, head_raw.equal, ties), rank_of(head_filtered.lower, head_filtered.equal, ties),
            rank_of(tail_raw.lower, tail_raw.equal, ties), rank_of(tail_filtered.lower, tail_filtered.equal, ties)};
      }
    });
    done += static_cast<long>(mine.size());
    if (progress) progress(done, total);
  }
  return ranks;
}

}  // namespace kgsparse
