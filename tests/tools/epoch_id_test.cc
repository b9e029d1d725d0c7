// A run's model by its identity: an epoch or the start vectors, their names
// and the names read back.
#include "common/epoch_id.h"

#include <gtest/gtest.h>

#include <string>

using namespace kgsparse;

namespace {

TEST(EpochId, NamesReadBackAndOtherTextNamesNoModel) {
  struct Case {
    int number;
    const char* name;
    const char* in_sentence;
  };
  // The cases include both ends of the epoch range, 0 and the largest 32-bit int.
  for (const Case& c : {Case{-1, "start vectors", "the start vectors"}, Case{0, "epoch 0", "epoch 0"},
                        Case{19, "epoch 19", "epoch 19"}, Case{2147483647, "epoch 2147483647", "epoch 2147483647"}}) {
    const EpochId id = EpochId::of(c.number);
    EXPECT_EQ(id.number(), c.number);
    EXPECT_EQ(id.is_start(), c.number < 0);
    EXPECT_EQ(id.name(), c.name);
    EXPECT_EQ(id.in_sentence(), c.in_sentence);
    EXPECT_EQ(EpochId::parse(c.name), id) << c.name;
  }
  // Any negative number tried here means the start vectors, not just -1.
  EXPECT_EQ(EpochId::of(-7), EpochId::start_vectors());
  // Parsing takes only the exact form that name() gives: no sign, leading zero, doubled space,
  // trailing character or in_sentence() wording. The last text is one past the largest int.
  for (const char* other : {"", "epoch", "epoch ", "epoch -1", "epoch 012", "epoch 1x", "epoch  1", "Epoch 1",
                            "the start vectors", "start vector", "epoch 2147483648"})
    EXPECT_FALSE(EpochId::parse(other).has_value()) << other;
}

TEST(EpochId, TheStartVectorsComeBeforeEveryEpoch) {
  EXPECT_LT(EpochId::start_vectors(), EpochId::of(0));
  // The order is by number; as text, "epoch 10" would sort before "epoch 9".
  EXPECT_LT(EpochId::of(9), EpochId::of(10));
  EXPECT_NE(EpochId::of(9), EpochId::of(10));
}

}  // namespace
