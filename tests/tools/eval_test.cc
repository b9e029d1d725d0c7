// kgsparse-eval's parts on hand-computed cases, and the tool on a short run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>

#include <cmath>
#include <set>

#include "eval/classification.h"
#include "eval/link_prediction.h"
#include "eval/svg_plot.h"
#include "model/model_fixture.h"

using namespace kgsparse;

namespace {

// One-dimensional entities 0, 0.5, 1, 0.5 and the relation 0.5: the score
// of (h, r, t) is |t - h - 0.5|.
void tiny_graph() { make_model({{0.0}, {0.5}, {1.0}, {0.5}}, {0.5}); }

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
      // Drawing every entity is ranking against every entity.
      std::vector<Ranks> drawn =
          rank_triples_sampled(model_of(train), test, positives, entities, entities, 5, ties, threads);
      for (std::size_t n = 0; n < test.size(); ++n)
        if (test[n].label == 1) {
          EXPECT_EQ(drawn[n].head_raw, ranks[n].head_raw) << n;
          EXPECT_EQ(drawn[n].head_filtered, ranks[n].head_filtered) << n;
          EXPECT_EQ(drawn[n].tail_raw, ranks[n].tail_raw) << n;
          EXPECT_EQ(drawn[n].tail_filtered, ranks[n].tail_filtered) << n;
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

TEST(SampledCandidates, DistinctUniformAndTheirSeedsAlone) {
  const int entities = 50;
  std::vector<long> drawn(entities, 0);
  for (long query = 0; query < 2000; ++query) {
    const int truth = static_cast<int>(query % entities);
    std::vector<int> c = sampled_candidates(entities, 10, 7, query, 1, truth);
    ASSERT_EQ(c.size(), 10u);
    for (std::size_t n = 0; n < c.size(); ++n) {
      ASSERT_NE(c[n], truth);
      ASSERT_TRUE(c[n] >= 0 && c[n] < entities);
      if (n > 0) {
        ASSERT_LT(c[n - 1], c[n]);  // increasing, so distinct
      }
      ++drawn[c[n]];
    }
    EXPECT_EQ(sampled_candidates(entities, 10, 7, query, 1, truth), c);
  }
  // Each entity about 2000 * 10 / 49 = 408 times.
  for (int e = 0; e < entities; ++e) EXPECT_NEAR(drawn[e], 408, 100) << e;
  EXPECT_NE(sampled_candidates(entities, 10, 7, 0, 0, 3), sampled_candidates(entities, 10, 7, 0, 1, 3));
  EXPECT_NE(sampled_candidates(entities, 10, 7, 0, 0, 3), sampled_candidates(entities, 10, 8, 0, 0, 3));
}

using Classifier = GlobalsTest;

TEST_F(Classifier, ThresholdClassifiesValidationBest) {
  EXPECT_EQ(best_threshold({{0.1, 1}, {0.2, 1}, {0.3, -1}, {0.4, 1}, {0.5, -1}, {0.6, -1}}), 0.2);
  // All negative is best: just below the lowest score.
  EXPECT_EQ(best_threshold({{0.3, -1}, {0.1, -1}}), std::nextafter(0.1, 0.0));
  EXPECT_EQ(best_threshold({{0.2, 1}, {0.2, -1}, {0.2, -1}, {0.9, 1}, {0.9, 1}}), 0.9);
  EXPECT_TRUE(std::isinf(best_threshold({})));

  tiny_graph();  // scores: (0,r,1) 0, (0,r,2) 0.5, (0,r,0) 0.5, (2,r,0) 1.5
  relation_num = 2;
  train.relation2vec = table_of({{0.5}, {0.5}}, 1);
  train.A_h.assign_identity(2, 1, 1);
  train.A_t.assign_identity(2, 1, 1);
  sparse_id_l[1][0] = {0};
  sparse_id_r[1][0] = {0};
  std::vector<IdTriple> valid{{0, 0, 1, 1}, {0, 0, 2, -1}};
  std::vector<IdTriple> test{{0, 0, 1, 1}, {0, 0, 0, -1}, {0, 1, 2, 1}, {2, 1, 0, -1}};
  Classification c = classify(model_of(train), valid, test, 2);
  EXPECT_EQ(c.threshold[0], 0.0);
  EXPECT_TRUE(c.from_validation[0]);
  EXPECT_FALSE(c.from_validation[1]);  // no validation triples: the overall threshold
  EXPECT_EQ(c.threshold[1], 0.0);
  EXPECT_EQ(c.valid_all.accuracy(), 1.0);
  EXPECT_EQ(c.test[0].accuracy(), 1.0);
  EXPECT_EQ(c.test[1].tn, 1);
  EXPECT_EQ(c.test[1].fn, 1);
  EXPECT_DOUBLE_EQ(c.test_all.accuracy(), 0.75);
  EXPECT_DOUBLE_EQ(c.test_all.precision(), 1.0);
  EXPECT_DOUBLE_EQ(c.test_all.recall(), 0.5);
}

TEST_F(Classifier, MadeNegativesAreNeverKnownTriples) {
  std::vector<IdTriple> train{{0, 0, 1, 1}, {1, 0, 2, 1}, {2, 0, 3, 1}, {3, 0, 0, 1}};
  std::vector<IdTriple> test{{0, 0, 2, 1}, {1, 0, 3, 1}};
  std::vector<std::vector<IdTriple>*> known{&train, &test};
  std::vector<IdTriple> out = with_negatives(test, train, known, 3);
  ASSERT_EQ(out.size(), 4u);
  for (std::size_t n = 2; n < 4; ++n) {
    EXPECT_EQ(out[n].label, -1);
    for (const auto* part : known)
      for (const IdTriple& k : *part)
        EXPECT_FALSE(k.head == out[n].head && k.relation == out[n].relation && k.tail == out[n].tail);
  }
  EXPECT_EQ(with_negatives(test, train, known, 3)[2].tail, out[2].tail);  // same seed, same negatives
}

TEST(SvgPlot, DrawsTheSeriesItWasGiven) {
  std::string svg =
      line_chart("Loss & more", "epoch", "loss", {{"train", {{0, 10}, {1, 5}, {2, 2.5}}}, {"other", {{0, 1}}}});
  EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
  EXPECT_NE(svg.find("Loss &amp; more"), std::string::npos);
  EXPECT_NE(svg.find(">train</text>"), std::string::npos);
  EXPECT_NE(svg.find(">other</text>"), std::string::npos);
  // Three points of the first series: x 0 at the left edge (80), x 2 at the right (550).
  std::size_t line = svg.find("<polyline");
  std::string points = svg.substr(svg.find("points=\"", line) + 8);
  points = points.substr(0, points.find('"'));
  EXPECT_EQ(std::count(points.begin(), points.end(), ','), 3);
  EXPECT_EQ(points.rfind("80.0,", 0), 0u);
  EXPECT_NE(points.find(" 550.0,"), std::string::npos);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

RunResult run_eval(const std::string& cwd, std::vector<std::string> args) {
  args.insert(args.begin(), std::string(KGSPARSE_TOOLS_DIR) + "/kgsparse-eval");
  return run_program(cwd, args);
}

TEST(EvalTool, EpochTableOnAShortRunAndTheSameRanksOnAnyThreads) {
  TempDir dir;
  DataSet d = small_data(250);
  d.write(dir);
  dir.write("data/valid.txt", "e0\tr0\te1\t1\ne0\tr0\te4\t-1\ne1\tr1\te0\t1\ne1\tr1\te3\t-1\n");
  dir.write("data/test.txt", "e2\tr0\te5\t1\ne3\tr1\te4\t1\n");  // no negatives: made with the seed
  RunResult trained = run_kgsparse(dir.path() + "/run", {"-seed", "3", "-epochs", "4", "-output", "out"});
  ASSERT_EQ(trained.status, 0) << trained.err;
  dir.write("run/train.log", trained.out);
  RunResult one =
      run_eval(dir.path(), {"--data", "data", "--model-dir", "run/out", "--epochs", "0:3:1", "--start", "--threads",
                            "1", "--csv", "epochs.csv", "--plots", ".", "--log", "run/train.log"});
  ASSERT_EQ(one.status, 0) << one.err;
  std::string csv = dir.read("epochs.csv");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 6);  // header, start vectors, 4 epochs
  EXPECT_EQ(csv.rfind("model,epoch,valid_accuracy", 0), 0u);
  EXPECT_NE(csv.find("\nepoch 3,3,"), std::string::npos);
  EXPECT_NE(one.out.find("note: test.txt has no negatives"), std::string::npos);
  EXPECT_NE(one.out.find("  best"), std::string::npos);
  EXPECT_NE(one.out.find("link prediction of"), std::string::npos);
  EXPECT_TRUE(dir.exists("accuracy.svg"));
  EXPECT_NE(dir.read("loss.svg").find("<polyline"), std::string::npos);
  RunResult many = run_eval(
      dir.path(), {"--data", "data", "--model-dir", "run/out", "--epochs", "0:3:1", "--start", "--threads", "4"});
  EXPECT_EQ(many.out, one.out);
  RunResult json = run_eval(
      dir.path(), {"--data", "data", "--model-dir", "run/out", "--epochs", "3", "--json", "--ties", "pessimistic"});
  ASSERT_EQ(json.status, 0);
  for (const char* key :
       {"\"epochs\"", "\"classification\"", "\"link_prediction\"", "\"pessimistic rank\"", "\"hits@10\""})
    EXPECT_NE(json.out.find(key), std::string::npos) << key;
  RunResult sampled = run_eval(dir.path(), {"--data", "data", "--model-dir", "run/out", "--epochs", "3",
                                            "--candidates", "4", "--threads", "2"});
  ASSERT_EQ(sampled.status, 0) << sampled.err;
  EXPECT_NE(sampled.out.find("against 4 sampled entities per query, not all"), std::string::npos) << sampled.out;
  RunResult sampled_json = run_eval(
      dir.path(), {"--data", "data", "--model-dir", "run/out", "--epochs", "3", "--candidates", "4", "--json"});
  EXPECT_NE(sampled_json.out.find("\"candidates\": 4,"), std::string::npos);
  EXPECT_NE(json.out.find("\"candidates\": \"all\","), std::string::npos);
  RunResult bad = run_eval(dir.path(), {"--data", "data", "--model-dir", "run/out", "--epochs", "7"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("kgsparse-eval: error: run/out/relation2vec.bern7: no such epoch file; run/out holds bern "
                         "epochs 0, 1, 2, 3"),
            std::string::npos)
      << bad.err;
  EXPECT_EQ(run_eval(dir.path(), {"--data", "data", "--epochs", "1:x"}).status, 1);
}

// Start vectors judged alone take their size from their lines, as
// kgsparse-init writes them, unless --size says otherwise.
TEST(EvalTool, StartVectorsAloneOfTheirOwnSize) {
  TempDir dir;
  DataSet d = small_data(250);
  auto first_values = [](const std::string& text, int count) {
    std::istringstream lines(text);
    std::string out;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream values(line);
      std::string v;
      for (int n = 0; n < count && values >> v; ++n) out += v + "\t";
      out += "\n";
    }
    return out;
  };
  d.entity2vec = first_values(d.entity2vec, 4);
  d.relation2vec = first_values(d.relation2vec, 4);
  d.write(dir);
  dir.write("data/valid.txt", "e0\tr0\te1\t1\ne0\tr0\te4\t-1\ne1\tr1\te0\t1\ne1\tr1\te3\t-1\n");
  dir.write("data/test.txt", "e2\tr0\te5\t1\ne3\tr1\te4\t1\ne2\tr0\te0\t-1\ne3\tr1\te1\t-1\n");
  RunResult found = run_eval(dir.path(), {"--data", "data", "--start", "--no-link"});
  ASSERT_EQ(found.status, 0) << found.err;
  EXPECT_EQ(found.err.find("warning"), std::string::npos) << found.err;
  RunResult given = run_eval(dir.path(), {"--data", "data", "--start", "--no-link", "--size", "4"});
  ASSERT_EQ(given.status, 0) << given.err;
  EXPECT_EQ(found.out, given.out);
  // A size given against the file reads it as the trainer would, and says so.
  RunResult other = run_eval(dir.path(), {"--data", "data", "--start", "--no-link", "--size", "8"});
  ASSERT_EQ(other.status, 0) << other.err;
  EXPECT_NE(other.err.find("data/entity2vec.bern: read 24 of the 48 numbers expected"), std::string::npos) << other.err;
  EXPECT_NE(other.out, found.out);
  // All on one line, the lines do not tell the size: --size's default.
  std::string flat = d.entity2vec;
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  dir.write("data/entity2vec.bern", flat + "\n");
  RunResult unsized = run_eval(dir.path(), {"--data", "data", "--start", "--no-link"});
  ASSERT_EQ(unsized.status, 0) << unsized.err;
  EXPECT_NE(unsized.err.find("data/entity2vec.bern: read 24 of the 120 numbers expected"), std::string::npos)
      << unsized.err;
}

// Six entities of size 2 under identity matrices, so that a triple's
// distance is |t - h - r| summed over both components, with r = (1, 0); two
// epochs built so that validation accuracy prefers epoch 0 and validation
// link prediction epoch 1.
void write_two_epochs(const TempDir& dir) {
  write_hand_data(dir, {"a", "b", "c", "d", "e", "f"});
  // Epoch 0: (a, r, c) scores 0.5 and the negative (d, r, a) 4. Heads of
  // (?, r, c): e scores 0 (lower), f 0.5 (a tie), the others above; tails
  // of (a, r, ?): b scores 0 but (a, r, b) is known, the others above.
  // Filtered ranks: head 2.5 with ties counted half, tail 1.
  dir.write("run/entity2vec.bern0", "0\t0\t\n1\t0\t\n0.5\t0\t\n0\t3\t\n-0.5\t0\t\n0\t0\t\n");
  // Epoch 1: d, e and f moved; the negative now scores 0.1, below the
  // positive, and both true entities rank first.
  dir.write("run/entity2vec.bern1", "0\t0\t\n1\t0\t\n0.5\t0\t\n-1\t0.1\t\n3\t3\t\n2\t2\t\n");
  for (const char* e : {"0", "1"}) {
    dir.write(std::string("run/relation2vec.bern") + e, "1\t0\t\n");
    dir.write(std::string("run/A_h.bern") + e, "1\t0\t\n0\t1\t\n");
    dir.write(std::string("run/A_t.bern") + e, "1\t0\t\n0\t1\t\n");
  }
}

TEST(EvalTool, ValidationRanksAndTheFigureThatSelects) {
  TempDir dir;
  write_two_epochs(dir);
  // --no-link ranks nothing; the rows of both epochs then hold no link figures.
  RunResult plain = run_eval(
      dir.path(), {"--data", "data", "--model-dir", "run", "--epochs", "0:1:1", "--csv", "e.csv", "--no-link"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  auto row = [&](const std::string& model) {
    const std::string csv = dir.read("e.csv");
    const std::size_t at = csv.find("\n" + model + ",");
    return at == std::string::npos ? std::string() : csv.substr(at + 1, csv.find('\n', at + 1) - at - 1);
  };
  // Validation accuracy, then the test split's four figures, then the link figures.
  EXPECT_EQ(row("epoch 0").substr(0, 17), "epoch 0,0,1.00000") << row("epoch 0");
  EXPECT_EQ(row("epoch 0").substr(row("epoch 0").size() - 5), ",,,,,") << row("epoch 0");
  struct Case {
    std::vector<std::string> args;
    const char* epoch0;  // the validation link figures of epoch 0 in the CSV
    const char* best;
    const char* why;
  };
  const Case cases[] = {
      {{},
       "0.700000,0.500000,1.000000,1.000000,1.750000",
       "best: epoch 0, by validation accuracy",
       "the validation split holds labelled negatives"},
      {{"--ties", "pessimistic"}, "0.666667,0.500000,1.000000,1.000000,2.000000", "best: epoch 0", ""},
      {{"--ties", "optimistic"}, "0.750000,0.500000,1.000000,1.000000,1.500000", "best: epoch 0", ""},
      {{"--select", "mrr"}, "0.700000,", "best: epoch 1, by validation MRR (filtered): given by --select", ""},
      {{"--select", "hits10"}, "0.700000,", "best: epoch 0, by validation Hits@10", ""},  // equal: the first
      {{"--select", "accuracy"}, "0.700000,", "best: epoch 0, by validation accuracy: given by --select", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--data", "data", "--model-dir", "run", "--epochs", "0:1:1", "--csv", "e.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run_eval(dir.path(), args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(row("epoch 0").find(std::string(",") + c.epoch0), std::string::npos) << row("epoch 0");
    EXPECT_EQ(row("epoch 1").substr(0, 18), "epoch 1,1,0.500000") << row("epoch 1");
    EXPECT_NE(r.out.find(c.best), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.why), std::string::npos) << r.out;
  }
  // Epoch 1 ranks both true entities first: MRR 1.
  EXPECT_NE(row("epoch 1").find(",1.000000,1.000000,1.000000,1.000000,1.000000"), std::string::npos) << row("epoch 1");
  // Without labelled negatives the task is link prediction: MRR selects.
  dir.write("data/valid.txt", "a\tr\tc\t1\n");
  RunResult positives = run_eval(dir.path(), {"--data", "data", "--model-dir", "run", "--epochs", "0:1:1", "--json"});
  ASSERT_EQ(positives.status, 0) << positives.err;
  EXPECT_NE(positives.out.find("\"best\": \"epoch 1\",\n  \"selected_by\": \"mrr\",\n  \"selected_why\": \"the "
                               "validation split holds no labelled negatives, a link-prediction task\""),
            std::string::npos)
      << positives.out;
  EXPECT_NE(positives.out.find("\"valid_link\": {\"mean_rank\": 1.000,"), std::string::npos) << positives.out;
  // Epoch files of the other method are found without --method.
  for (const char* prefix : {"entity2vec.", "relation2vec.", "A_h.", "A_t."})
    for (const char* e : {"0", "1"})
      dir.write(std::string("unif/") + prefix + "unif" + e, dir.read(std::string("run/") + prefix + "bern" + e));
  RunResult unif = run_eval(dir.path(), {"--data", "data", "--model-dir", "unif", "--epochs", "0:1:1", "--json"});
  ASSERT_EQ(unif.status, 0) << unif.err;
  EXPECT_EQ(unif.out, positives.out);
  // Models judged before are taken from the judgements file, bit for bit,
  // while their files are the ones judged: a figure put into the file shows
  // in the report. Changed model files are judged anew; other conditions
  // judge afresh.
  write_two_epochs(dir);
  const std::vector<std::string> kept{"--data",   "data",  "--model-dir",  "run",
                                      "--epochs", "0:1:1", "--judgements", "judged.tsv"};
  RunResult first = run_eval(dir.path(), kept);
  ASSERT_EQ(first.status, 0) << first.err;
  RunResult again = run_eval(dir.path(), kept);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, first.out);
  std::string judged = dir.read("judged.tsv");
  const std::size_t epoch1 = judged.find("\nepoch 1\t1\t") + 11;
  ASSERT_NE(epoch1, std::string::npos + 11) << judged;
  judged.replace(epoch1, judged.find('\t', epoch1) - epoch1, "0.25");
  dir.write("judged.tsv", judged);
  RunResult cached = run_eval(dir.path(), kept);
  ASSERT_EQ(cached.status, 0) << cached.err;
  EXPECT_NE(cached.out.find("0.2500"), std::string::npos) << cached.out;
  dir.write("run/entity2vec.bern1", "damaged\n");
  EXPECT_EQ(run_eval(dir.path(), kept).status, 1);
  std::vector<std::string> other_ties = kept;
  other_ties.insert(other_ties.end(), {"--ties", "optimistic"});
  EXPECT_EQ(run_eval(dir.path(), other_ties).status, 1);
  // The files judged back in place: their row again.
  write_two_epochs(dir);
  EXPECT_EQ(run_eval(dir.path(), kept).out, cached.out);
  // A figure that cannot be had is refused before the work.
  RunResult unranked =
      run_eval(dir.path(), {"--data", "data", "--model-dir", "run", "--epochs", "0", "--no-link", "--select", "mrr"});
  EXPECT_EQ(unranked.status, 1);
  EXPECT_NE(unranked.err.find("--select mrr: --no-link leaves no link prediction to select by"), std::string::npos)
      << unranked.err;
}

// Damaged, mismatched or missing inputs, impossible epoch ranges, output
// paths that cannot be written: each is refused with one line, before the
// work where it can be told, and nothing is left behind.
TEST(EvalTool, RefusesWhatItCannotJudge) {
  TempDir dir;
  DataSet d = small_data(250);
  d.write(dir);
  dir.write("data/valid.txt", "e0\tr0\te1\t1\ne0\tr0\te4\t-1\n");
  dir.write("data/test.txt", "e2\tr0\te5\t1\ne3\tr1\te4\t-1\n");
  ASSERT_EQ(run_kgsparse(dir.path() + "/run", {"-seed", "3", "-epochs", "2", "-output", "out"}).status, 0);
  const std::string entities = dir.read("run/out/entity2vec.bern1");
  const std::string relations = dir.read("run/out/relation2vec.bern1");
  const std::string relations0 = dir.read("run/out/relation2vec.bern0");
  struct Case {
    const char* name;
    std::function<void()> damage;
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"empty entity file",
       [&] { dir.write("run/out/entity2vec.bern1", ""); },
       {},
       "run/out/entity2vec.bern1: holds 0 lines, expected 6"},
      {"truncated entity file",
       [&] { dir.write("run/out/entity2vec.bern1", entities.substr(0, entities.size() / 2)); },
       {},
       "run/out/entity2vec.bern1: line 4: 1 values, expected 20"},
      {"garbage in the entity file",
       [&] { dir.write("run/out/entity2vec.bern1", "x\n" + entities); },
       {},
       "run/out/entity2vec.bern1: line 1: 'x' is not a finite number"},
      {"an extra value per line",
       [&] {
         std::string extra;
         for (std::size_t at = 0, next; (next = entities.find('\n', at)) != std::string::npos; at = next + 1)
           extra += entities.substr(at, next - at) + "0.5\t\n";
         dir.write("run/out/entity2vec.bern1", extra);
       },
       {},
       "run/out/entity2vec.bern1: line 1: 21 values, expected 20"},
      {"the model of other data",
       [&] { dir.write("run/out/entity2vec.bern1", entities + entities); },
       {},
       "run/out/entity2vec.bern1: holds more than the 6 lines expected"},
      {"relation file a folder",
       [&] {
         std::filesystem::remove(dir.path() + "/run/out/relation2vec.bern1");
         std::filesystem::create_directory(dir.path() + "/run/out/relation2vec.bern1");
       },
       {},
       "run/out/relation2vec.bern1: cannot open: it is a folder"},
      {"epochs differing in size",
       [&] { dir.write("run/out/relation2vec.bern0", "0.1 0.2\n0.3 0.4\n"); },
       {"--epochs", "1,0"},
       "run/out/relation2vec.bern0: 2 values per line, but the model judged is of size 20"},
      {"start vectors of another size beside the epochs",
       [] {},
       {"--start", "--size", "5"},
       "--size 5: the epoch files of run/out are of size 20"},
      {"an epoch range past int", [] {}, {"--epochs", "0:2147483648:1"}, "--epochs: '0:2147483648:1' is not N"},
      {"a billion epochs, two there",
       [] {},
       {"--epochs", "0:1000000000:1"},
       "run/out/relation2vec.bern2: no such epoch file; run/out holds bern epochs 0, 1"},
      {"log a folder",
       [&] { std::filesystem::create_directory(dir.path() + "/log"); },
       {"--log", "log"},
       "log: cannot open: it is a folder"},
      {"csv into a file as folder",
       [&] { dir.write("blocker", "x"); },
       {"--csv", "blocker/epochs.csv"},
       "blocker: cannot make the output folder"},
      {"no validation triples and no link prediction",
       [&] { dir.write("data/valid.txt", ""); },
       {"--no-link"},
       "data/valid.txt: no validation triples"},
  };
  for (const Case& c : cases) {
    dir.write("run/out/entity2vec.bern1", entities);
    std::filesystem::remove_all(dir.path() + "/run/out/relation2vec.bern1");
    dir.write("run/out/relation2vec.bern1", relations);
    dir.write("run/out/relation2vec.bern0", relations0);
    dir.write("data/valid.txt", "e0\tr0\te1\t1\ne0\tr0\te4\t-1\n");
    c.damage();
    std::vector<std::string> args{"--data", "data", "--model-dir", "run/out"};
    if (std::find(c.args.begin(), c.args.end(), "--epochs") == c.args.end()) args.insert(args.end(), {"--epochs", "1"});
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult run = run_eval(dir.path(), args);
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_NE(run.err.find("kgsparse-eval: error: " + c.err), std::string::npos) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.name;
  }
  // No test triples: the figures that have nothing to measure say so.
  dir.write("data/valid.txt", "e0\tr0\te1\t1\ne0\tr0\te4\t-1\n");
  dir.write("data/test.txt", "");
  RunResult untested = run_eval(
      dir.path(), {"--data", "data", "--model-dir", "run/out", "--epochs", "1", "--no-link", "--csv", "untested.csv"});
  ASSERT_EQ(untested.status, 0) << untested.err;
  EXPECT_NE(untested.out.find("epoch 1              1.0000        n/a"), std::string::npos) << untested.out;
  EXPECT_NE(dir.read("untested.csv").find("epoch 1,1,1.000000,,"), std::string::npos) << dir.read("untested.csv");
  RunResult unranked = run_eval(dir.path(), {"--data", "data", "--model-dir", "run/out", "--epochs", "1"});
  ASSERT_EQ(unranked.status, 0) << unranked.err;
  EXPECT_NE(unranked.out.find("\nno link prediction: the test split holds no positive triples to rank\n"),
            std::string::npos)
      << unranked.out;
  EXPECT_EQ(unranked.out.find("filt MR"), std::string::npos) << unranked.out;
  dir.write("data/test.txt", "e2\tr0\te5\t1\ne3\tr1\te4\t-1\n");
  // No validation triples: link prediction alone, said so; JSON without inf.
  dir.write("data/valid.txt", "");
  dir.write("run/out/entity2vec.bern1", entities);
  dir.write("run/out/relation2vec.bern0", relations0);
  RunResult json = run_eval(dir.path(), {"--data", "data", "--model-dir", "run/out", "--epochs", "0:1:1", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.err.find("kgsparse-eval: warning: data/valid.txt: no validation triples"), std::string::npos);
  EXPECT_NE(json.out.find("\"classified\": false"), std::string::npos);
  EXPECT_NE(json.out.find("\"valid_accuracy\": null"), std::string::npos);
  EXPECT_EQ(json.out.find("inf"), std::string::npos);
  EXPECT_EQ(json.out.find("nan"), std::string::npos);
  EXPECT_NE(json.out.find("\"link_prediction\""), std::string::npos);
}

}  // namespace
