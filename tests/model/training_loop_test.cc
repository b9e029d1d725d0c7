#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <tuple>
#include <vector>

#include "model/known_triple_set.h"
#include "model/model_fixture.h"
#include "support/scripted_rand.h"
#include "util/random.h"

using namespace kgsparse;

namespace {

// The redraw test's set, built from the model's map or from a list with
// repeats (as the pre-training builds it), holds exactly the given triples,
// also where many of them share a slot's neighbourhood.
TEST(KnownTripleSet, BothBuildsHoldExactlyTheTriples) {
  std::vector<std::array<int, 3>> list;
  std::map<std::pair<int, int>, std::map<int, int>> map;
  for (int n = 0; n < 3000; ++n) {
    const int h = n * 7 % 97, r = n % 5, t = n * 13 % 89;
    list.push_back({h, r, t});
    list.push_back({h, r, t});  // a repeat
    map[{h, r}][t] = 1;
  }
  KnownTripleSet from_map, from_list;
  from_map.build(map);
  from_list.build(list);
  for (int h = 0; h < 97; ++h)
    for (int r = 0; r < 6; ++r)
      for (int t = 0; t < 89; ++t) {
        const auto tails = map.find({h, r});
        const bool known = tails != map.end() && tails->second.count(t) == 1;
        ASSERT_EQ(from_map.contains(h, r, t), known) << h << " " << r << " " << t;
        ASSERT_EQ(from_list.contains(h, r, t), known) << h << " " << r << " " << t;
      }
  EXPECT_FALSE(KnownTripleSet().contains(0, 0, 0));
}

TEST(RandMax, WrappedProductModuloX) {
  struct Case {
    int a, b, x, expected;
  };
  const Case cases[] = {
      {1 << 16, 1 << 15, 10, 2},  // 2^31 wraps to -2^31: remainder -8, plus 10
      {3, 5, 4, 3},
      {123456789, 987654321, 1, 0},
      {2147483647, 2147483647, 1000, 1},  // (2^31-1)^2 wraps to 1
      {46341, 46341, 7, 4},               // 2147488281 wraps to -2147479015: remainder -3
  };
  Train model;
  for (const Case& c : cases) {
    script_rand({c.a, c.b, 77});
    EXPECT_EQ(model.rand_max(c.x), c.expected) << c.a << " * " << c.b;
    EXPECT_EQ(scripted_rand_left(), 1u);
  }
  script_rand({});
}

class Sampling : public GlobalsTest {
 protected:
  // Four entities, one relation; triples (0, r, 1), (2, r, 3), (0, r, 3).
  void SetUp() override {
    GlobalsTest::SetUp();
    make_model({{0.0}, {0.0}, {0.0}, {0.0}}, {0.0});
    train.add(0, 1, 0);
    train.add(2, 3, 0);
    train.add(0, 3, 0);
    train.method = 0;
    train.start_training();
  }
  void TearDown() override {
    script_rand({});
    GlobalsTest::TearDown();
  }
  // Draws for triple i, entity j and side value u, each index as index * 1.
  static std::vector<int> draws(int i, int j, int u) { return {i, 1, j, 1, u}; }
};

TEST_F(Sampling, UniformSplitsAt500) {
  script_rand(draws(0, 2, 499));
  Sample s = train.sampler.draw_sample();
  EXPECT_TRUE(s.tail_replaced);
  EXPECT_EQ(s.i, 0);
  EXPECT_EQ(s.j, 2);
  script_rand(draws(0, 2, 500));
  EXPECT_FALSE(train.sampler.draw_sample().tail_replaced);
  script_rand(draws(0, 2, 1499));  // taken modulo 1000
  EXPECT_TRUE(train.sampler.draw_sample().tail_replaced);
}

TEST_F(Sampling, BernThresholdFromRelationMeans) {
  train.method = 1;
  left_mean[0] = 1.0;
  right_mean[0] = 3.0;
  train.start_training();
  script_rand(draws(1, 1, 749));
  EXPECT_TRUE(train.sampler.draw_sample().tail_replaced);
  script_rand(draws(1, 1, 750));
  EXPECT_FALSE(train.sampler.draw_sample().tail_replaced);
  left_mean[0] = std::numeric_limits<double>::quiet_NaN();
  right_mean[0] = std::numeric_limits<double>::quiet_NaN();
  train.start_training();
  script_rand(draws(1, 1, 0));
  EXPECT_FALSE(train.sampler.draw_sample().tail_replaced);
}

TEST_F(Sampling, RedrawsWhileCorruptedTripleIsKnown) {
  // Tail side of (0, r, 1): 1 and 3 are known tails of (0, r), 0 is not.
  script_rand({0, 1, 1, 1, 0, 3, 1, 0, 1, 55});
  Sample s = train.sampler.draw_sample();
  EXPECT_TRUE(s.tail_replaced);
  EXPECT_EQ(s.j, 0);  // (0, r, 0) is accepted although it repeats the head
  EXPECT_EQ(scripted_rand_left(), 1u);

  // Head side of (2, r, 3): 0 and 2 give known triples (0, r, 3), (2, r, 3).
  script_rand({1, 1, 0, 1, 900, 2, 1, 1, 1, 55});
  s = train.sampler.draw_sample();
  EXPECT_FALSE(s.tail_replaced);
  EXPECT_EQ(s.j, 1);
  EXPECT_EQ(scripted_rand_left(), 1u);
  // The head-side test left no empty entry behind.
  EXPECT_EQ(train.known_triples.size(), 2u);
}

TEST_F(Sampling, ABatchAtOnceDrawsWhatOneAtATimeDraws) {
  // Half the candidates of this graph are redrawn, so the values taken
  // ahead often belong to a redraw rather than to the sample they were
  // guessed for; counts below and around the look-ahead too.
  train.method = 1;
  left_mean[0] = 1.0;
  right_mean[0] = 1.5;
  train.start_training();
  for (int count : {0, 1, 2, 12, 13, 14, 200}) {
    seed_generator(7);
    std::vector<Sample> expected;
    for (int n = 0; n < count; ++n) expected.push_back(train.sampler.draw_sample());
    const unsigned long long taken = random_values_taken();
    const int after = next_random();

    seed_generator(7);
    std::vector<Sample> drawn(count);
    train.sampler.draw_samples(drawn);
    EXPECT_EQ(random_values_taken(), taken) << count << " samples";
    EXPECT_EQ(next_random(), after) << count << " samples";
    for (int n = 0; n < count; ++n) {
      EXPECT_EQ(drawn[n].i, expected[n].i) << "sample " << n << " of " << count;
      EXPECT_EQ(drawn[n].j, expected[n].j) << "sample " << n << " of " << count;
      EXPECT_EQ(drawn[n].tail_replaced, expected[n].tail_replaced) << "sample " << n << " of " << count;
      EXPECT_EQ(
          std::tie(drawn[n].h, drawn[n].t, drawn[n].r),
          std::tie(train.triple_head[drawn[n].i], train.triple_tail[drawn[n].i], train.triple_relation[drawn[n].i]))
          << "sample " << n << " of " << count;
    }
  }
  EXPECT_GT(random_values_taken(), 0u);
}

using TrainingLoop = GlobalsTest;

TEST_F(TrainingLoop, FewerThanHundredTriplesDrawNothingAndKeepTheModel) {
  make_model({{0.5, 0.25}, {0.75, -0.5}}, {0.125, 0.0});
  for (int n = 0; n < 99; ++n) train.add(0, 1, 0);
  version = "unif";
  TempDir dir;
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  script_rand({1, 2, 3});
  testing::internal::CaptureStdout();
  train.bfgs();
  std::string out = testing::internal::GetCapturedStdout();
  std::filesystem::current_path(previous);
  EXPECT_EQ(scripted_rand_left(), 3u);
  script_rand({});
  EXPECT_EQ(out.substr(0, 18), "epoch:0 0\nepoch:1 ");
  EXPECT_EQ(out.substr(out.size() - 12), "epoch:999 0\n");
  EXPECT_EQ(dir.list().size(), 4000u);
  EXPECT_EQ(dir.read("entity2vec.unif999"), "0.500000\t0.250000\t\n0.750000\t-0.500000\t\n");
  EXPECT_EQ(dir.read("A_t.unif0"), "1.000000\t0.000000\t\n0.000000\t1.000000\t\n");
}

}  // namespace
