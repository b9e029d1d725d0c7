#include "eval/link_prediction.h"

#include "common/parallel_for.h"

#include "model/known_triple_set.h"
#include "model/projection.h"
#include "model/train.h"

double rank_of(long lower, long equal, TiePolicy ties) {
  switch (ties) {
    case TiePolicy::optimistic: return 1.0 + lower;
    case TiePolicy::pessimistic: return 1.0 + lower + equal;
    case TiePolicy::mean: break;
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


KnownTripleSet known_positives(const std::vector<const std::vector<IdTriple>*>& splits) {
  std::vector<std::array<int, 3>> triples;
  for (const auto* split : splits)
    for (const IdTriple& t : *split)
      if (t.label == 1) triples.push_back({t.head, t.relation, t.tail});
  KnownTripleSet set;
  set.build(triples);
  return set;
}

std::vector<Ranks> rank_triples(const Train& model, const std::vector<IdTriple>& test, const KnownTripleSet& known_set,
                                int entities, TiePolicy ties, int threads,
                                const std::function<void(long done, long total)>& progress) {
  long total = 0, done = 0;
  for (const IdTriple& t : test) total += t.label == 1;

  const int dim = model.relation_dim;
  std::vector<Ranks> ranks(test.size());
  std::vector<double> head_proj(static_cast<std::size_t>(entities) * dim), tail_proj(head_proj.size());
  for (int r = 0; r < model.relation2vec.size(); ++r) {
    std::vector<long> mine;
    for (std::size_t n = 0; n < test.size(); ++n)
      if (test[n].relation == r && test[n].label == 1) mine.push_back(static_cast<long>(n));
    if (mine.empty()) continue;
    // Every entity projected once per relation and side, by the trainer's
    // own projection; the score then is the trainer's projected distance.
    parallel_for(entities, threads, [&](long e) {
      model.project_entity(static_cast<int>(e), r, false, &head_proj[e * dim]);
      model.project_entity(static_cast<int>(e), r, true, &tail_proj[e * dim]);
    });
    const double* relation = model.relation2vec[r].data();
    parallel_for(static_cast<long>(mine.size()), threads, [&](long m) {
      const IdTriple& t = test[mine[m]];
      auto score = [&](int h, int tl) {
        return projected_distance(&head_proj[h * static_cast<long>(dim)], &tail_proj[tl * static_cast<long>(dim)],
                                  relation, 1.0, dim, L1_flag);
      };
      double truth = score(t.head, t.tail);
      long lower[4] = {0, 0, 0, 0}, equal[4] = {0, 0, 0, 0};  // head raw, head filtered, tail raw, tail filtered
      for (int e = 0; e < entities; ++e) {
        if (e != t.head) {
          double s = score(e, t.tail);
          bool filtered = known_set.contains(e, r, t.tail);
          lower[0] += s < truth;
          equal[0] += s == truth;
          if (!filtered) {
            lower[1] += s < truth;
            equal[1] += s == truth;
          }
        }
        if (e != t.tail) {
          double s = score(t.head, e);
          bool filtered = known_set.contains(t.head, r, e);
          lower[2] += s < truth;
          equal[2] += s == truth;
          if (!filtered) {
            lower[3] += s < truth;
            equal[3] += s == truth;
          }
        }
      }
      ranks[mine[m]] = {rank_of(lower[0], equal[0], ties), rank_of(lower[1], equal[1], ties),
                        rank_of(lower[2], equal[2], ties), rank_of(lower[3], equal[3], ties)};
    });
    done += static_cast<long>(mine.size());
    if (progress) progress(done, total);
  }
  return ranks;
}
