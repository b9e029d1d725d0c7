// Epoch file names read back: the stem, "bern" or "unif", then the epoch's
// digits; every other name is none of them.
#include <gtest/gtest.h>

#include <string>

#include "model/epoch_files.h"

using namespace kgsparse;

namespace {

TEST(EpochFileName, ReadsBackWhatNameWritesAndRefusesTheRest) {
  struct Case {
    std::string file;
    const char* stem;
    bool parsed;
    std::string method, digits;
  };
  const Case cases[] = {
      {epoch_file::name(epoch_file::kEntities, "bern", 12), epoch_file::kEntities, true, "bern", "12"},
      {epoch_file::name(epoch_file::kModel, "unif", 0), epoch_file::kModel, true, "unif", "0"},
      {"A_t.bern007", epoch_file::kTailMatrices, true, "bern", "007"},
      {"entity2vec.bern12", epoch_file::kRelations, false, "", ""},  // another stem
      {"entity2vec.bern", epoch_file::kEntities, false, "", ""},     // no epoch
      {"entity2vec.bern12x", epoch_file::kEntities, false, "", ""},  // not only digits
      {"entity2vec.bern-1", epoch_file::kEntities, false, "", ""},
      {"entity2vec.rand12", epoch_file::kEntities, false, "", ""},  // no method
      {"entity2vec.start", epoch_file::kEntities, false, "", ""},
      {"xentity2vec.bern12", epoch_file::kEntities, false, "", ""},  // the stem not at the start
  };
  for (const Case& c : cases) {
    const auto parts = epoch_file::parse(c.file, c.stem);
    ASSERT_EQ(parts.has_value(), c.parsed) << c.file;
    if (!parts) continue;
    EXPECT_EQ(parts->method, c.method) << c.file;
    EXPECT_EQ(parts->digits, c.digits) << c.file;
  }
}

TEST(EpochFileName, DigitsAfterAGivenMethodOnly) {
  EXPECT_EQ(epoch_file::digits_after("relation2vec.unif40", "relation2vec.unif"), "40");
  EXPECT_FALSE(epoch_file::digits_after("relation2vec.unif40", "relation2vec.bern").has_value());
  EXPECT_FALSE(epoch_file::digits_after("relation2vec.unif", "relation2vec.unif").has_value());
}

}  // namespace
