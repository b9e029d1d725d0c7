// -self-negatives: a share of the corrupted triples takes the triple's own
// other entity, the draws staying those of the plain sampler; the default
// trains the plain run's bytes, and any thread count and a resume give the
// bytes of one uninterrupted run.
#include <gtest/gtest.h>

#include <sstream>

#include "model/model_fixture.h"
#include "model/own_entity_negatives.h"
#include "util/random.h"

using namespace kgsparse;

namespace {

using OwnEntitySampling = GlobalsTest;

// Five entities, one relation, "bern" sides; the self-loop (3, r, 3) is a
// training triple, so the head side of (2, r, 3) keeps its drawn entity.
TEST_F(OwnEntitySampling, TheShareTurnsDrawnSamplesAndLeavesTheDraws) {
  make_model({{0.0}, {0.0}, {0.0}, {0.0}, {0.0}}, {0.0});
  for (auto [h, t] : {std::pair{0, 1}, {2, 3}, {0, 3}, {3, 3}, {4, 1}}) train.add(h, t, 0);
  train.method = 1;
  left_mean[0] = 1.0;
  right_mean[0] = 1.5;
  const int count = 600;
  auto draw = [&](double share, bool batch) {
    train.settings.self_negatives = share;
    train.start_training();
    seed_generator(7);
    std::vector<Sample> drawn(count);
    if (batch)
      train.sampler.draw_samples(drawn);
    else
      for (Sample& s : drawn) s = train.sampler.draw_sample();
    return std::pair{drawn, random_values_taken()};
  };
  const auto [plain, plain_taken] = draw(0, false);
  for (double share : {0.3, 1.0}) {
    for (bool batch : {false, true}) {
      const auto [drawn, taken] = draw(share, batch);
      EXPECT_EQ(taken, plain_taken) << share;  // the generator's values, in the same count
      long turned = 0, could = 0;
      for (int n = 0; n < count; ++n) {
        const Sample &s = drawn[n], &p = plain[n];
        ASSERT_EQ(std::tie(s.i, s.tail_replaced, s.h, s.t, s.r), std::tie(p.i, p.tail_replaced, p.h, p.t, p.r)) << n;
        const int own = s.tail_replaced ? s.h : s.t;
        const bool allowed = !(own == 3 && s.r == 0);  // (3, r, 3) is known
        could += allowed && p.j != own;
        turned += s.j != p.j;
        if (s.j != p.j) {
          EXPECT_EQ(s.j, own) << n;
          EXPECT_TRUE(allowed) << n;
        }
      }
      if (share == 1.0) {
        EXPECT_EQ(turned, could) << batch;  // every sample that can
      } else {
        EXPECT_GT(turned, 0.2 * could) << batch;
        EXPECT_LT(turned, 0.4 * could) << batch;
      }
    }
  }
}

TEST(OwnEntityShare, TheEndsOfTheShare) {
  long at_half = 0;
  for (int n = 0; n < 10000; ++n) {
    EXPECT_FALSE(takes_own_entity(0.0, n, n * 7, n % 1000));
    EXPECT_TRUE(takes_own_entity(1.0, n, n * 7, n % 1000));
    at_half += takes_own_entity(0.5, n, n * 7, n % 1000);
  }
  EXPECT_NEAR(at_half, 5000, 250);
}

// The trainer's files of a short run.
std::string files_of(const TempDir& dir, const std::string& out) {
  std::string all;
  for (const std::string& name : dir.list("run/" + out))
    if (name != "run.json") all += name + "\n" + dir.read("run/" + out + "/" + name);
  return all;
}

TEST(SelfNegatives, ZeroIsThePlainRunAndAnyShareTrainsTheSameOnAnyThreads) {
  TempDir dir;
  small_data(300).write(dir);
  auto run = [&](const std::string& out, std::vector<std::string> extra) {
    std::vector<std::string> args{"-seed", "5", "-epochs", "4", "-output", out};
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult r = run_kgsparse(dir.path() + "/run", args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r;
  };
  const RunResult plain = run("plain", {"-threads", "1"});
  const RunResult zero = run("zero", {"-threads", "1", "-self-negatives", "0"});
  EXPECT_EQ(zero.out, plain.out);
  EXPECT_EQ(files_of(dir, "zero"), files_of(dir, "plain"));
  const RunResult one = run("one", {"-threads", "1", "-self-negatives", "0.4"});
  const RunResult three = run("three", {"-threads", "3", "-self-negatives", "0.4"});
  EXPECT_NE(one.out, plain.out);  // other negatives, other losses
  EXPECT_EQ(three.out, one.out);
  EXPECT_EQ(files_of(dir, "three"), files_of(dir, "one"));
  EXPECT_NE(dir.read("run/one/run.json").find("\"self_negatives\": 0.4"), std::string::npos);
  // Two epochs, then the rest from the checkpoint: the uninterrupted run.
  ASSERT_EQ(run_kgsparse(dir.path() + "/run",
                         {"-seed", "5", "-epochs", "2", "-output", "parts", "-threads", "2", "-self-negatives", "0.4"})
                .status,
            0);
  RunResult rest = run_kgsparse(dir.path() + "/run",
                                {"-self-negatives", "0.4", "-epochs", "4", "-output", "parts", "-resume"});
  ASSERT_EQ(rest.status, 0) << rest.err;
  EXPECT_EQ(files_of(dir, "parts"), files_of(dir, "one"));
  for (const char* bad : {"1.5", "-0.1", "x"}) {
    RunResult refused = run_kgsparse(dir.path() + "/run", {"-self-negatives", bad, "-output", "bad"});
    EXPECT_EQ(refused.status, 1) << bad;
    EXPECT_NE(refused.err.find("kgsparse: error: -self-negatives: '" + std::string(bad) + "' is not a number from 0 to 1"),
              std::string::npos)
        << refused.err;
  }
}

}  // namespace
