// Link prediction: every positive test triple with its head, then its tail,
// replaced by every entity; the true entity's rank by score, raw and with
// the other known triples (train, valid and test positives) filtered out.
#pragma once

#include <array>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/triple_files.h"

namespace kgsparse {

class Model;

enum class TiePolicy { mean, optimistic, pessimistic };

struct Ranks {
  double head_raw, head_filtered, tail_raw, tail_filtered;
  // Whether the query's own entity is its top answer among the filtered
  // candidates (ties by the tie policy, as for Hits@1): the tail for the
  // head query, the head for the tail query. A model that puts the given
  // entity first ranks the true one second at best.
  bool head_self_top = false, tail_self_top = false;
};

// The positive triples of the splits, which filtered ranks leave out: per
// (head, relation) its known tails and per (relation, tail) its known heads.
class KnownPositives {
 public:
  using Entry = std::array<int, 3>;  // relation, the given entity, the known one
  explicit KnownPositives(const std::vector<const std::vector<IdTriple>*>& splits);
  // From the two sorted tables of another's (handed between processes).
  KnownPositives(std::vector<Entry> by_head, std::vector<Entry> by_tail)
      : by_head_(std::move(by_head)), by_tail_(std::move(by_tail)) {}
  const std::vector<Entry>& by_head() const { return by_head_; }
  const std::vector<Entry>& by_tail() const { return by_tail_; }
  std::span<const Entry> tails_of(int head, int relation) const { return range(by_head_, relation, head); }
  std::span<const Entry> heads_of(int relation, int tail) const { return range(by_tail_, relation, tail); }

 private:
  static std::span<const Entry> range(const std::vector<Entry>& sorted, int relation, int given);
  std::vector<Entry> by_head_;  // (relation, head, tail), sorted, each once
  std::vector<Entry> by_tail_;  // (relation, tail, head)
};

// How the candidates of the exact ranking are spread over processes: this
// process counts those of its entity ranges, and add_all adds every
// process's counts into each one's, element by element (whole numbers, so
// the sums, and the ranks, are the same in any order). The default, one
// process, counts every entity.
struct CandidateSpread {
  std::vector<std::pair<long, long>> ranges;  // [first, end) of this process's candidates; empty: all
  std::function<void(std::vector<long>& counts)> add_all;
};

// Ranks of each positive triple of test by model, in order; the same whatever the
// number of threads, and over the processes of a spread, the same as one
// process's.
// progress, when given, is called after each relation with the count of
// triples ranked so far (by this process).
std::vector<Ranks> rank_triples(const Model& model, const std::vector<IdTriple>& test, const KnownPositives& known,
                                int entities, TiePolicy ties, int threads,
                                const std::function<void(long done, long total)>& progress = nullptr,
                                const CandidateSpread& spread = CandidateSpread());

// The exact ranking of the evaluation (rank_triples, on this process alone)
// replaced by another of the same ranks, one that spreads the candidates
// over processes (kgsparse-eval-mpi); null puts rank_triples back.
using ExactRanking = std::vector<Ranks> (*)(const Model& model, const std::vector<IdTriple>& test,
                                            const KnownPositives& known, int entities, TiePolicy ties, int threads);
void set_exact_ranking(ExactRanking ranking);
ExactRanking exact_ranking();

// The same against candidates sampled entities per query and side instead
// of all: distinct entities other than the true one, drawn uniformly by a
// generator of seed and the triple's position, so the same whatever the
// threads. The filtered rank leaves out the drawn entities that are known
// positives. With candidates at or above entities - 1, every entity is drawn.
std::vector<Ranks> rank_triples_sampled(const Model& model, const std::vector<IdTriple>& test,
                                        const KnownPositives& known, int entities, long candidates, unsigned seed,
                                        TiePolicy ties, int threads);

// The candidates drawn for the query of test triple `query` on one side
// (0: head, 1: tail) against the true entity `truth`, in increasing order.
std::vector<int> sampled_candidates(int entities, long candidates, unsigned seed, long query, int side, int truth);

// The rank of a true score among candidate scores: 1 + the lower ones, plus
// the equal ones under the pessimistic policy, plus half of them under mean.
double rank_of(long lower, long equal, TiePolicy ties);

struct RankSummary {
  long count = 0;
  double mean_rank = 0, mrr = 0, hits1 = 0, hits3 = 0, hits10 = 0;
  // The share of queries whose top answer is the query's own entity; not
  // known for figures read back from judgements made before it was counted.
  double self_top = 0;
  bool has_self_top = true;
  void add(double rank, bool own_entity_top);
  void finish();
};

}  // namespace kgsparse
