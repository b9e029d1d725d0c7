// The sampler of partitioned training: each candidate taken into the
// replaced side's partition, in the draws of the plain sampler.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "model/model_fixture.h"
#include "support/scripted_rand.h"
#include "util/random.h"

using namespace kgsparse;

namespace {

class CorruptionRanges : public GlobalsTest {
 protected:
  // A bucket of six local entities: heads 0 to 2, tails 3 to 5; triples
  // (0, r, 3), (1, r, 4), (0, r, 4).
  void SetUp() override {
    GlobalsTest::SetUp();
    make_model({{0.0}, {0.0}, {0.0}, {0.0}, {0.0}, {0.0}}, {0.0});
    known = {{0, 0, 3}, {1, 0, 4}, {0, 0, 4}};
    for (const auto& [h, r, t] : known) train.add(h, t, r);
    train.known_triples.clear();  // the bucket's set stands in the list alone
    train.sampler.known_list = &known;
    train.sampler.corruption = {true, 0, 3, 3, 3};
    train.method = 0;
    train.start_training();
  }
  void TearDown() override {
    script_rand({});
    GlobalsTest::TearDown();
  }
  std::vector<std::array<int, 3>> known;
};

TEST_F(CorruptionRanges, CandidatesTakenIntoTheReplacedSidesPartition) {
  struct Case {
    std::vector<int> values;  // triple, candidate, side, redraws: each index as index * 1
    bool tail_replaced;
    int j;
  };
  const Case cases[] = {
      // Tail of (1, r, 4): candidate 1 is tail 4, known; candidate 2 is tail 5.
      {{1, 1, 1, 1, 0, 2, 1}, true, 5},
      // Head of (0, r, 3): candidate 4 is head 1 (4 mod 3), not known.
      {{0, 1, 4, 1, 900}, false, 1},
      // Head of (0, r, 4): candidates 0 and 1 are heads 0 and 1, both known
      // by the bucket's list (the model's map is empty); 5 is head 2.
      {{2, 1, 0, 1, 900, 1, 1, 5, 1}, false, 2},
  };
  for (const Case& c : cases) {
    std::vector<int> values = c.values;
    values.push_back(55);
    script_rand(values);
    const Sample s = train.sampler.draw_sample();
    EXPECT_EQ(s.tail_replaced, c.tail_replaced);
    EXPECT_EQ(s.j, c.j);
    EXPECT_EQ(scripted_rand_left(), 1u);
  }
}

TEST_F(CorruptionRanges, ABatchAtOnceDrawsWhatOneAtATimeDraws) {
  for (int count : {1, 13, 200}) {
    seed_generator(11);
    std::vector<Sample> expected;
    for (int n = 0; n < count; ++n) expected.push_back(train.sampler.draw_sample());
    const int after = next_random();
    seed_generator(11);
    std::vector<Sample> drawn(count);
    train.sampler.draw_samples(drawn);
    EXPECT_EQ(next_random(), after) << count;
    for (int n = 0; n < count; ++n) {
      EXPECT_EQ(drawn[n].j, expected[n].j) << n;
      EXPECT_EQ(drawn[n].tail_replaced, expected[n].tail_replaced) << n;
      // Heads from 0 to 2, tails from 3 to 5, never a known triple.
      const int first = drawn[n].tail_replaced ? 3 : 0;
      EXPECT_TRUE(drawn[n].j >= first && drawn[n].j < first + 3) << n << ": " << drawn[n].j;
      const std::array<int, 3> corrupted = drawn[n].tail_replaced
                                               ? std::array<int, 3>{drawn[n].h, drawn[n].r, drawn[n].j}
                                               : std::array<int, 3>{drawn[n].j, drawn[n].r, drawn[n].t};
      EXPECT_EQ(std::count(known.begin(), known.end(), corrupted), 0) << n;
    }
  }
}

}  // namespace
