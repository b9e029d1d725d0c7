// Link prediction's ranks on hand-computed cases: raw and filtered, with ties, blocked, of hubs and against sampled
// candidates.
#include <gtest/gtest.h>

#include <vector>

#include "eval/link_prediction.h"
#include "model/model_fixture.h"

using namespace kgsparse;

namespace {

using LinkPrediction = GlobalsTest;

TEST_F(LinkPrediction, RawAndFilteredRanksWithTies) {
  tiny_graph();
  std::vector<IdTriple> known_train{{0, 0, 3, 1}};
  std::vector<IdTriple> test{{0, 0, 2, 1}, {1, 0, 2, -1}};
  const KnownPositives known({&known_train, &test});
  // (0, r, 2) scores 0.5. Tails: 1 and 3 score 0 (lower), 0 scores 0.5 (tie);
  // 3 is a known tail of (0, r). Heads: 1 and 3 score 0, 2 scores 0.5.
  struct Case {
    TiePolicy ties;
    Ranks want;
  };
  const Case cases[] = {
      {TiePolicy::mean, {3.5, 3.5, 3.5, 2.5}},
      {TiePolicy::optimistic, {3, 3, 3, 2}},
      {TiePolicy::pessimistic, {4, 4, 4, 3}},
  };
  for (const Case& c : cases) {
    for (int threads : {1, 3}) {
      std::vector<Ranks> ranks = rank_triples(model_of(train), test, known, 4, c.ties, threads);
      EXPECT_EQ(ranks[0].head_raw, c.want.head_raw);
      EXPECT_EQ(ranks[0].head_filtered, c.want.head_filtered);
      EXPECT_EQ(ranks[0].tail_raw, c.want.tail_raw);
      EXPECT_EQ(ranks[0].tail_filtered, c.want.tail_filtered);
    }
  }
  RankSummary s;
  for (double r : {1.0, 2.0, 4.0, 20.0}) s.add(r, r == 2.0);
  s.finish();
  EXPECT_DOUBLE_EQ(s.mean_rank, 27.0 / 4);
  EXPECT_DOUBLE_EQ(s.mrr, (1 + 0.5 + 0.25 + 0.05) / 4);
  EXPECT_DOUBLE_EQ(s.hits1, 0.25);
  EXPECT_DOUBLE_EQ(s.hits3, 0.5);
  EXPECT_DOUBLE_EQ(s.hits10, 0.75);
  EXPECT_DOUBLE_EQ(s.self_top, 0.25);
}

// Ranks against a plain count over every candidate, one at a time, by the
// trainer's own score: more entities than a block of candidates (and not a
// multiple of four lanes), more queries than a chunk, tied entities, and
// patterns that are unsorted and repeat.
TEST_F(LinkPrediction, BlockedRanksMatchACountOverEveryCandidate) {
  unsigned x = 7;
  auto next = [&] {
    x = x * 1103515245u + 12345u;
    return static_cast<double>((x >> 8) % 2001) / 1000.0 - 1.0;
  };
  const int entities = 601, dim = 5;
  std::vector<Vector> vectors(entities, Vector(dim));
  for (int e = 0; e < entities; ++e)
    for (double& v : vectors[e]) v = e >= 500 ? vectors[e - 300][&v - vectors[e].data()] : next();
  make_model(vectors, {0.3, -0.2, 0.1, 0.0, 0.5}, 2);
  for (int r = 0; r < 2; ++r)
    for (int i = 0; i < dim; ++i) {
      sparse_id_l[r][i] = {(i + 2) % dim, i, (i + 2) % dim};
      sparse_id_r[r][i] = {i, (i + 4) % dim};
      for (int k = 0; k < dim; ++k) {
        train.A_h[r][k][i] = next();
        train.A_t[r][k][i] = next();
      }
    }
  std::vector<IdTriple> known_train, test;
  for (int n = 0; n < 300; ++n) known_train.push_back({(n * 37) % entities, n % 2, (n * 91 + 5) % entities, 1});
  for (int n = 0; n < 80; ++n) test.push_back({(n * 37) % entities, n % 2, (n * 13 + 1) % entities, n % 9 ? 1 : -1});
  std::set<std::array<int, 3>> known;
  for (const auto* split : {&known_train, &test})
    for (const IdTriple& t : *split)
      if (t.label == 1) known.insert({t.head, t.relation, t.tail});
  const KnownPositives positives({&known_train, &test});
  for (TiePolicy ties : {TiePolicy::mean, TiePolicy::pessimistic}) {
    for (int threads : {1, 3}) {
      std::vector<Ranks> ranks = rank_triples(model_of(train), test, positives, entities, ties, threads);
      for (std::size_t n = 0; n < test.size(); ++n) {
        const IdTriple& t = test[n];
        if (t.label != 1) continue;
        const double truth = train.calc_sum(t.head, t.tail, t.relation, 1);
        long lower[4] = {0, 0, 0, 0}, equal[4] = {0, 0, 0, 0};
        for (int e = 0; e < entities; ++e) {
          if (e != t.head) {
            const double s = train.calc_sum(e, t.tail, t.relation, 1);
            const bool filtered = known.count({e, t.relation, t.tail}) > 0;
            lower[0] += s < truth, equal[0] += s == truth;
            lower[1] += !filtered && s < truth, equal[1] += !filtered && s == truth;
          }
          if (e != t.tail) {
            const double s = train.calc_sum(t.head, e, t.relation, 1);
            const bool filtered = known.count({t.head, t.relation, e}) > 0;
            lower[2] += s < truth, equal[2] += s == truth;
            lower[3] += !filtered && s < truth, equal[3] += !filtered && s == truth;
          }
        }
        EXPECT_EQ(ranks[n].head_raw, rank_of(lower[0], equal[0], ties)) << n;
        EXPECT_EQ(ranks[n].head_filtered, rank_of(lower[1], equal[1], ties)) << n;
        EXPECT_EQ(ranks[n].tail_raw, rank_of(lower[2], equal[2], ties)) << n;
        EXPECT_EQ(ranks[n].tail_filtered, rank_of(lower[3], equal[3], ties)) << n;
      }
      // Spread over processes, each counting the candidates of its
      // partitions (4 of 150 or 151 entities, across the blocks' bounds),
      // and the counts added: the same ranks, bit for bit.
      for (int processes : {2, 3}) {
        std::vector<CandidateSpread> spreads(processes);
        for (int p = 0; p < 4; ++p)
          spreads[p % processes].ranges.push_back({p * entities / 4L, (p + 1) * entities / 4L});
        std::vector<std::vector<long>> counts(processes);
        for (int k = 0; k < processes; ++k) {
          spreads[k].add_all = [&, k](std::vector<long>& c) { counts[k] = c; };
          rank_triples(model_of(train), test, positives, entities, ties, threads, nullptr, spreads[k]);
        }
        for (int k = 0; k < processes; ++k) {
          spreads[k].add_all = [&](std::vector<long>& c) {
            for (std::size_t i = 0; i < c.size(); ++i) {
              c[i] = 0;
              for (const std::vector<long>& of : counts) c[i] += of[i];
            }
          };
          std::vector<Ranks> spread =
              rank_triples(model_of(train), test, positives, entities, ties, threads, nullptr, spreads[k]);
          for (std::size_t n = 0; n < test.size(); ++n) {
            EXPECT_EQ(spread[n].head_raw, ranks[n].head_raw) << processes << " " << k << " " << n;
            EXPECT_EQ(spread[n].head_filtered, ranks[n].head_filtered) << processes << " " << k << " " << n;
            EXPECT_EQ(spread[n].tail_raw, ranks[n].tail_raw) << processes << " " << k << " " << n;
            EXPECT_EQ(spread[n].tail_filtered, ranks[n].tail_filtered) << processes << " " << k << " " << n;
            EXPECT_EQ(spread[n].head_self_top, ranks[n].head_self_top) << processes << " " << k << " " << n;
            EXPECT_EQ(spread[n].tail_self_top, ranks[n].tail_self_top) << processes << " " << k << " " << n;
          }
        }
      }
      // Drawing every entity is ranking against every entity.
      std::vector<Ranks> drawn =
          rank_triples_sampled(model_of(train), test, positives, entities, entities, 5, ties, threads);
      for (std::size_t n = 0; n < test.size(); ++n)
        if (test[n].label == 1) {
          EXPECT_EQ(drawn[n].head_raw, ranks[n].head_raw) << n;
          EXPECT_EQ(drawn[n].head_filtered, ranks[n].head_filtered) << n;
          EXPECT_EQ(drawn[n].tail_raw, ranks[n].tail_raw) << n;
          EXPECT_EQ(drawn[n].tail_filtered, ranks[n].tail_filtered) << n;
          EXPECT_EQ(drawn[n].head_self_top, ranks[n].head_self_top) << n;
          EXPECT_EQ(drawn[n].tail_self_top, ranks[n].tail_self_top) << n;
        }
      // Drawing 300: a block of candidates and part of another, each
      // candidate counted by the trainer's score.
      const long candidates = 300;
      std::vector<Ranks> some =
          rank_triples_sampled(model_of(train), test, positives, entities, candidates, 5, ties, threads);
      for (std::size_t n = 0; n < test.size(); ++n) {
        const IdTriple& t = test[n];
        if (t.label != 1) continue;
        const double truth = train.calc_sum(t.head, t.tail, t.relation, 1);
        for (int side = 0; side < 2; ++side) {
          long lower[2] = {0, 0}, equal[2] = {0, 0};
          for (int e : sampled_candidates(entities, candidates, 5, static_cast<long>(n), side, side ? t.tail : t.head)) {
            const double s = side ? train.calc_sum(t.head, e, t.relation, 1) : train.calc_sum(e, t.tail, t.relation, 1);
            const bool filtered = known.count(side ? std::array<int, 3>{t.head, t.relation, e}
                                                   : std::array<int, 3>{e, t.relation, t.tail}) > 0;
            lower[0] += s < truth, equal[0] += s == truth;
            lower[1] += !filtered && s < truth, equal[1] += !filtered && s == truth;
          }
          EXPECT_EQ(side ? some[n].tail_raw : some[n].head_raw, rank_of(lower[0], equal[0], ties)) << n;
          EXPECT_EQ(side ? some[n].tail_filtered : some[n].head_filtered, rank_of(lower[1], equal[1], ties)) << n;
        }
      }
    }
  }
}

// Hubs: a tail known with most heads and a head known with most tails, so
// that a query's known entities fill every block of candidates and tie
// with unknown ones; relations of 1, 3, 5 and 6 queries (full and partial
// passes of four queries), vectors of 9 components, patterns of other
// lengths per side. The filtered counts, taken in the blocks, must be those
// of a plain count by the trainer's own score.
TEST_F(LinkPrediction, FilteredRanksOfHubsMatchACountOverEveryCandidate) {
  unsigned x = 11;
  auto next = [&] {
    x = x * 1103515245u + 12345u;
    return static_cast<double>((x >> 8) % 2001) / 1000.0 - 1.0;
  };
  const int entities = 1029, dim = 9, relations = 4, hub_tail = 700, hub_head = 3;
  std::vector<Vector> vectors(entities, Vector(dim));
  for (int e = 0; e < entities; ++e)
    for (int i = 0; i < dim; ++i) vectors[e][i] = e % 5 == 4 ? vectors[e - 1][i] : next();
  make_model(vectors, {0.3, -0.2, 0.1, 0.0, 0.5, -0.4, 0.2, 0.1, -0.1}, relations);
  for (int r = 0; r < relations; ++r) {
    for (int i = 0; i < dim; ++i) {
      sparse_id_l[r][i] = {i, (i + r + 1) % dim};
      sparse_id_r[r][i] = {(i + 3) % dim};
      if (r % 2) sparse_id_r[r][i].push_back((i + 8) % dim);
      for (int k = 0; k < dim; ++k) {
        train.A_h[r][k][i] = next();
        train.A_t[r][k][i] = next();
      }
    }
    train.relation2vec[r][0] = 0.1 * r;
  }
  std::vector<IdTriple> known_train, test;
  for (int e = 0; e < entities; e += 2) {
    known_train.push_back({e, 0, hub_tail, 1});
    known_train.push_back({hub_head, 1, e, 1});
  }
  const int queries_of[relations] = {5, 6, 3, 1};
  for (int r = 0; r < relations; ++r)
    for (int q = 0; q < queries_of[r]; ++q) {
      const int head = r == 1 ? hub_head : (q * 211 + r * 17) % entities;
      const int tail = r == 0 ? hub_tail : (q * 307 + 5) % entities;
      test.push_back({head, r, tail, 1});
    }
  std::set<std::array<int, 3>> known;
  for (const auto* split : {&known_train, &test})
    for (const IdTriple& t : *split) known.insert({t.head, t.relation, t.tail});
  const KnownPositives positives({&known_train, &test});
  for (int threads : {1, 4}) {
    std::vector<Ranks> ranks = rank_triples(model_of(train), test, positives, entities, TiePolicy::mean, threads);
    for (std::size_t n = 0; n < test.size(); ++n) {
      const IdTriple& t = test[n];
      const double truth = train.calc_sum(t.head, t.tail, t.relation, 1);
      long lower[4] = {0, 0, 0, 0}, equal[4] = {0, 0, 0, 0}, left_out = 0;
      for (int e = 0; e < entities; ++e) {
        const double sides[2] = {train.calc_sum(e, t.tail, t.relation, 1), train.calc_sum(t.head, e, t.relation, 1)};
        const bool is_true[2] = {e == t.head, e == t.tail};
        const bool filtered[2] = {known.count({e, t.relation, t.tail}) > 0, known.count({t.head, t.relation, e}) > 0};
        for (int side = 0; side < 2; ++side) {
          if (is_true[side]) continue;
          lower[2 * side] += sides[side] < truth, equal[2 * side] += sides[side] == truth;
          lower[2 * side + 1] += !filtered[side] && sides[side] < truth;
          equal[2 * side + 1] += !filtered[side] && sides[side] == truth;
          left_out += filtered[side];
        }
      }
      EXPECT_EQ(ranks[n].head_raw, rank_of(lower[0], equal[0], TiePolicy::mean)) << n;
      EXPECT_EQ(ranks[n].head_filtered, rank_of(lower[1], equal[1], TiePolicy::mean)) << n;
      EXPECT_EQ(ranks[n].tail_raw, rank_of(lower[2], equal[2], TiePolicy::mean)) << n;
      EXPECT_EQ(ranks[n].tail_filtered, rank_of(lower[3], equal[3], TiePolicy::mean)) << n;
      // The hubs' queries leave out hundreds of known entities.
      if (t.relation < 2) {
        EXPECT_GT(left_out, 400) << n;
      }
    }
  }
}

// Sampled candidates: on the hand case, each drawn set gives the rank its
// entities' scores give; drawing them all is the ranking over every entity.
TEST_F(LinkPrediction, SampledRanksCountTheDrawnCandidatesOnly) {
  tiny_graph();
  std::vector<IdTriple> known_train{{0, 0, 3, 1}};
  std::vector<IdTriple> test{{0, 0, 2, 1}};
  const KnownPositives known({&known_train, &test});
  // (0, r, 2) scores 0.5; as tails, 0 scores 0.5 (a tie), 1 and 3 score 0
  // (lower), and 3 is known; as heads, 1 and 3 score 0 and 2 scores 0.5.
  const double tail_score[4] = {0.5, 0.0, -1, 0.0}, head_score[4] = {-1, 0.0, 0.5, 0.0};
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
    std::vector<Ranks> ranks = rank_triples_sampled(model_of(train), test, known, 4, 2, seed, TiePolicy::mean, 1);
    const std::vector<int> tails = sampled_candidates(4, 2, seed, 0, 1, 2);
    const std::vector<int> heads = sampled_candidates(4, 2, seed, 0, 0, 0);
    ASSERT_EQ(tails.size(), 2u);
    ASSERT_EQ(heads.size(), 2u);
    double tail_raw = 1, tail_filtered = 1, head_raw = 1;
    for (int c : tails) {
      ASSERT_NE(c, 2);
      const double s = tail_score[c];
      const double counts = s < 0.5 ? 1.0 : s == 0.5 ? 0.5 : 0.0;
      tail_raw += counts;
      if (c != 3) tail_filtered += counts;
    }
    for (int c : heads) {
      ASSERT_NE(c, 0);
      head_raw += head_score[c] < 0.5 ? 1.0 : head_score[c] == 0.5 ? 0.5 : 0.0;
    }
    EXPECT_EQ(ranks[0].tail_raw, tail_raw) << seed;
    EXPECT_EQ(ranks[0].tail_filtered, tail_filtered) << seed;
    EXPECT_EQ(ranks[0].head_raw, head_raw) << seed;
    EXPECT_EQ(ranks[0].head_filtered, head_raw) << seed;  // no known head to leave out
  }
  std::vector<Ranks> all = rank_triples_sampled(model_of(train), test, known, 4, 3, 9, TiePolicy::mean, 1);
  EXPECT_EQ(all[0].tail_raw, 3.5);
  EXPECT_EQ(all[0].tail_filtered, 2.5);
  EXPECT_EQ(all[0].head_raw, 3.5);
}

}  // namespace
