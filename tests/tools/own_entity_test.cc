// The share of queries whose top answer is the query's own entity: a hand
// case for the filter and the ties, a plain count over every candidate for
// the blocked and the sampled ranking, and the figure in the reports.
#include <gtest/gtest.h>

#include <set>

#include "eval/judgements.h"
#include "eval/link_prediction.h"
#include "eval/report.h"
#include "model/model_fixture.h"

using namespace kgsparse;

namespace {

using OwnEntity = GlobalsTest;

// One-dimensional entities under identity matrices: (h, r, t) scores
// |t - h - r|, and every entity as its own answer scores |r|.
TEST_F(OwnEntity, TopAnswerIsTheQuerysOwnEntityOnlyWhenNothingFilteredBeatsIt) {
  struct Case {
    const char* what;
    std::vector<Vector> entities;
    double relation;
    std::vector<IdTriple> known;  // training triples besides the test triple (0, r, 1)
    TiePolicy ties;
    bool head_self, tail_self;
  };
  const Case cases[] = {
      // (0, r, 1) scores 0.25; 0 as the tail and 1 as the head score 0.05.
      {"a short relation: both queries answer themselves", {{0.0}, {0.3}, {1.0}}, 0.05, {}, TiePolicy::mean, true,
       true},
      // (0, r, 1) scores 0: the truth is first on both sides.
      {"a fitting relation: the truth comes first", {{0.0}, {0.3}, {1.0}}, 0.3, {}, TiePolicy::mean, false, false},
      // Entity 2 as a tail of (0, r, ?) scores 0.04, below the own 0.05...
      {"a better candidate", {{0.0}, {0.3}, {0.09}}, 0.05, {}, TiePolicy::mean, true, false},
      // ... but a known tail leaves the filtered candidates.
      {"a better candidate that is known", {{0.0}, {0.3}, {0.09}}, 0.05, {{0, 0, 2, 1}}, TiePolicy::mean, true, true},
      // Entity 2 at 0.0 as a tail of (0, r, ?) ties the own entity 0.
      {"a tie under the mean", {{0.0}, {0.3}, {0.0}}, 0.05, {}, TiePolicy::mean, true, false},
      {"a tie, counted optimistically", {{0.0}, {0.3}, {0.0}}, 0.05, {}, TiePolicy::optimistic, true, true},
      // A known self-loop (0, r, 0) filters the own entity out of the answers.
      {"an own entity that is known", {{0.0}, {0.3}, {1.0}}, 0.05, {{0, 0, 0, 1}}, TiePolicy::mean, true, false},
  };
  for (const Case& c : cases) {
    make_model(c.entities, {c.relation});
    std::vector<IdTriple> test{{0, 0, 1, 1}};
    const KnownPositives known({&c.known, &test});
    for (int threads : {1, 2}) {
      std::vector<Ranks> ranks = rank_triples(model_of(train), test, known, 3, c.ties, threads);
      EXPECT_EQ(ranks[0].head_self_top, c.head_self) << c.what;
      EXPECT_EQ(ranks[0].tail_self_top, c.tail_self) << c.what;
      // Two sampled candidates of the three entities are all the others.
      std::vector<Ranks> sampled = rank_triples_sampled(model_of(train), test, known, 3, 2, 1, c.ties, threads);
      EXPECT_EQ(sampled[0].head_self_top, c.head_self) << c.what;
      EXPECT_EQ(sampled[0].tail_self_top, c.tail_self) << c.what;
    }
  }
}

// The blocked ranking against a plain count by the trainer's own score:
// relation 0 collapsed (the same matrix and pattern on both sides, a short
// relation vector), relation 1 not; entities repeated, so that own entities
// tie; more entities than a block of candidates; a few known self-loops.
// The sampled ranking is held to the same count over its drawn candidates.
TEST_F(OwnEntity, OwnEntityTopMatchesACountOverEveryCandidate) {
  unsigned x = 11;
  auto next = [&] {
    x = x * 1103515245u + 12345u;
    return static_cast<double>((x >> 8) % 2001) / 1000.0 - 1.0;
  };
  const int entities = 601, dim = 4;
  std::vector<Vector> vectors(entities, Vector(dim));
  for (int e = 0; e < entities; ++e)
    for (int k = 0; k < dim; ++k) vectors[e][k] = e >= 550 ? vectors[e - 500][k] : next();
  make_model(vectors, {0.3, -0.2, 0.1, 0.5}, 2);
  for (int i = 0; i < dim; ++i) train.relation2vec[0][i] = 0.02 * (i + 1);
  for (int r = 0; r < 2; ++r)
    for (int i = 0; i < dim; ++i) {
      sparse_id_l[r][i] = {i, (i + 1) % dim};
      sparse_id_r[r][i] = r == 0 ? sparse_id_l[r][i] : std::vector<int>{(i + 3) % dim, i};
      for (int k = 0; k < dim; ++k) {
        train.A_h[r][k][i] = next();
        train.A_t[r][k][i] = r == 0 ? train.A_h[r][k][i] : next();
      }
    }
  std::vector<IdTriple> known_train, test;
  for (int n = 0; n < 300; ++n) known_train.push_back({(n * 37) % entities, n % 2, (n * 91 + 5) % entities, 1});
  for (int n = 0; n < 6; ++n) known_train.push_back({n * 17, 0, n * 17, 1});  // self-loops of test heads
  for (int n = 0; n < 90; ++n) test.push_back({(n * 17) % entities, n % 2, (n * 13 + 1) % entities, 1});
  std::set<std::array<int, 3>> known;
  for (const auto* split : {&known_train, &test})
    for (const IdTriple& t : *split) known.insert({t.head, t.relation, t.tail});
  const KnownPositives positives({&known_train, &test});
  // Whether own, as the answer of the query of t on side (0 head, 1 tail),
  // is first among candidates (and the truth), filtered.
  auto own_first = [&](const IdTriple& t, int side, const std::vector<int>& candidates, TiePolicy ties) {
    const int own = side == 0 ? t.tail : t.head, truth = side == 0 ? t.head : t.tail;
    auto score = [&](int e) {
      return side == 0 ? train.calc_sum(e, t.tail, t.relation, 1) : train.calc_sum(t.head, e, t.relation, 1);
    };
    auto filtered = [&](int e) {
      return e != truth && known.count(side == 0 ? std::array<int, 3>{e, t.relation, t.tail}
                                                 : std::array<int, 3>{t.head, t.relation, e}) > 0;
    };
    if (filtered(own)) return false;
    long lower = 0, equal = 0;
    std::set<int> answers(candidates.begin(), candidates.end());
    answers.insert(truth);
    for (int e : answers) {
      if (e == own || filtered(e)) continue;
      lower += score(e) < score(own);
      equal += score(e) == score(own);
    }
    return rank_of(lower, equal, ties) <= 1;
  };
  std::vector<int> everyone;
  for (int e = 0; e < entities; ++e) everyone.push_back(e);
  long self_tops = 0, others = 0;
  for (TiePolicy ties : {TiePolicy::mean, TiePolicy::optimistic}) {
    for (int threads : {1, 3}) {
      std::vector<Ranks> ranks = rank_triples(model_of(train), test, positives, entities, ties, threads);
      std::vector<Ranks> drawn = rank_triples_sampled(model_of(train), test, positives, entities, 40, 5, ties, threads);
      for (std::size_t n = 0; n < test.size(); ++n) {
        const IdTriple& t = test[n];
        EXPECT_EQ(ranks[n].head_self_top, own_first(t, 0, everyone, ties)) << n;
        EXPECT_EQ(ranks[n].tail_self_top, own_first(t, 1, everyone, ties)) << n;
        EXPECT_EQ(drawn[n].head_self_top, own_first(t, 0, sampled_candidates(entities, 40, 5, n, 0, t.head), ties))
            << n;
        EXPECT_EQ(drawn[n].tail_self_top, own_first(t, 1, sampled_candidates(entities, 40, 5, n, 1, t.tail), ties))
            << n;
        (ranks[n].tail_self_top ? self_tops : others) += 1;
      }
    }
  }
  // The fixture shows both outcomes.
  EXPECT_GT(self_tops, 0);
  EXPECT_GT(others, 0);
}

// The share stands beside the standard figures in every form of the report.
TEST(OwnEntityReport, ShareInTheTableTheCsvAndTheJson) {
  std::vector<IdTriple> test{{0, 0, 1, 1}, {1, 0, 2, 1}};
  std::vector<Ranks> ranks{{1, 2, 1, 2, true, true}, {1, 1, 1, 1, false, true}};
  Report r;
  r.classified = false;
  r.valid_link = true;
  r.link = true;
  r.ties = "mean";
  EpochRow row{};
  row.model = "epoch 0";
  row.has_valid_link = true;
  for (double rank : {1.0, 2.0, 2.0, 3.0}) row.valid_link.add(rank, rank == 2.0);
  row.valid_link.finish();
  r.epochs.push_back(row);
  r.link_groups = group_ranks(test, ranks, {"rel"}, {"1-1"});
  ASSERT_DOUBLE_EQ(r.link_groups[0].head_filtered.self_top, 0.5);
  ASSERT_DOUBLE_EQ(r.link_groups[0].tail_filtered.self_top, 1.0);
  ASSERT_DOUBLE_EQ(r.link_groups[0].both_filtered.self_top, 0.75);
  const std::string text = text_report(r);
  EXPECT_NE(text.find("self top"), std::string::npos) << text;
  EXPECT_NE(text.find("   0.5000\n"), std::string::npos) << text;  // the epoch row: 2 of 4 queries
  EXPECT_NE(text.find("     4   0.7500\n"), std::string::npos) << text;  // all, both sides
  EXPECT_NE(text.find("is the query's own entity"), std::string::npos) << text;
  const std::string csv = csv_epochs(r);
  EXPECT_NE(csv.find(",valid_mean_rank,valid_self_top\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",2.000000,0.500000\n"), std::string::npos) << csv;
  const std::string json = json_report(r);
  EXPECT_NE(json.find("\"self_top\": 0.750000, \"count\": 4}"), std::string::npos) << json;
  EXPECT_NE(json.find("\"self_top\": 0.500000, \"count\": 4}"), std::string::npos) << json;
  // A figure not known (a row judged before it was counted) is no figure.
  r.epochs[0].valid_link.has_self_top = false;
  EXPECT_NE(csv_epochs(r).find(",2.000000,\n"), std::string::npos);
  EXPECT_NE(json_report(r).find("\"self_top\": null, \"count\": 4}"), std::string::npos);
}

}  // namespace

// Judgements keep the share at full precision. Rows written before models
// were known by their files' fingerprints (and before the share was
// counted) say nothing of what they judged: they are judged anew.
TEST(OwnEntityReport, JudgementsKeepTheShareAndReadOlderRows) {
  TempDir dir;
  const std::string conditions = judgement_conditions("mean", 1, true);
  dir.write("old.tsv", "# kgsparse-eval judgements: " + conditions +
                           "\nepoch 3\t3\t0\t0\t0\t0\t0\t00000\t0.5\t0.25\t0.75\t1\t4.5\t8\t1\n");
  JudgementFile old(dir.path() + "/old.tsv", conditions, "data");
  EXPECT_TRUE(old.rows().empty());
  EXPECT_EQ(old.find(EpochId::of(3), ""), nullptr);
  EpochRow row{};
  row.model = "epoch 4";
  row.epoch = 4;
  row.has_valid_link = true;
  row.valid_link.count = 3;
  row.valid_link.self_top = 1.0 / 3;
  JudgementFile fresh(dir.path() + "/new.tsv", conditions, "data");
  fresh.add(row, "model");
  fresh.write([](const EpochRow&) { return true; });
  JudgementFile again(dir.path() + "/new.tsv", conditions, "data");
  ASSERT_NE(again.find(EpochId::of(4), "model"), nullptr);
  EXPECT_TRUE(again.find(EpochId::of(4), "model")->valid_link.has_self_top);
  EXPECT_EQ(again.find(EpochId::of(4), "model")->valid_link.self_top, 1.0 / 3);
  EXPECT_EQ(again.find(EpochId::of(4), "other model"), nullptr);
  EXPECT_TRUE(JudgementFile(dir.path() + "/new.tsv", conditions, "other data").rows().empty());
}
