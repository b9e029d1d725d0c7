// The sampler of a partitioned run's bucket: the plain sampler's draws among
// the bucket's local entities, of both its partitions, redrawn against the
// bucket's redraw list (its own triples and its diagonal buckets').
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "model/model_fixture.h"
#include "support/scripted_rand.h"
#include "util/random.h"

using namespace kgsparse;

namespace {

class BucketSampler : public GlobalsTest {
 protected:
  // A bucket of six local entities: partition p's 0 to 2, q's 3 to 5; its
  // triples (0, r, 3), (1, r, 4), (0, r, 4); of bucket (p, p) (0, r, 1),
  // of (q, q) (5, r, 3).
  void SetUp() override {
    GlobalsTest::SetUp();
    make_model({{0.0}, {0.0}, {0.0}, {0.0}, {0.0}, {0.0}}, {0.0});
    known = {{0, 0, 3}, {1, 0, 4}, {0, 0, 4}};
    for (const auto& [h, r, t] : known) train.add(h, t, r);
    known.insert(known.end(), {{0, 0, 1}, {5, 0, 3}});
    train.known_triples.clear();  // the bucket's set stands in the list alone
    train.sampler.known_list = &known;
    train.method = 0;
    train.start_training();
  }
  void TearDown() override {
    script_rand({});
    GlobalsTest::TearDown();
  }
  std::vector<std::array<int, 3>> known;
};

TEST_F(BucketSampler, CandidatesFromBothPartitionsRedrawnAgainstTheList) {
  struct Case {
    std::vector<int> values;  // triple, candidate, side, redraws: each index as index * 1
    bool tail_replaced;
    int j;
  };
  const Case cases[] = {
      // Tail of (1, r, 4): candidate 4, known; candidate 1, of partition p.
      {{1, 1, 4, 1, 0, 1, 1}, true, 1},
      // Head of (0, r, 3): candidate 4, of partition q, not known.
      {{0, 1, 4, 1, 900}, false, 4},
      // Tail of (0, r, 4): 1 known by bucket (p, p), 3 and 4 by the bucket
      // (the model's map is empty); 5.
      {{2, 1, 1, 1, 0, 3, 1, 4, 1, 5, 1}, true, 5},
      // Head of (0, r, 3): 5 known by bucket (q, q); 2.
      {{0, 1, 5, 1, 900, 2, 1}, false, 2},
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

TEST_F(BucketSampler, ABatchAtOnceDrawsWhatOneAtATimeDraws) {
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
      // Any of the six, never a known triple.
      EXPECT_TRUE(drawn[n].j >= 0 && drawn[n].j < 6) << n << ": " << drawn[n].j;
      const std::array<int, 3> corrupted = drawn[n].tail_replaced
                                               ? std::array<int, 3>{drawn[n].h, drawn[n].r, drawn[n].j}
                                               : std::array<int, 3>{drawn[n].j, drawn[n].r, drawn[n].t};
      EXPECT_EQ(std::count(known.begin(), known.end(), corrupted), 0) << n;
    }
  }
}

}  // namespace
