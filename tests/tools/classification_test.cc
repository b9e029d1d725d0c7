// Triple classification on hand-computed cases: the thresholds and the negatives it makes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "eval/classification.h"
#include "model/model_fixture.h"

using namespace kgsparse;

namespace {

using Classifier = GlobalsTest;

TEST_F(Classifier, ThresholdClassifiesValidationBest) {
  // A score at or below the threshold counts as positive. Both 0.2 and 0.4 classify five of the
  // six correctly, and the lower one is expected.
  EXPECT_EQ(best_threshold({{0.1, 1}, {0.2, 1}, {0.3, -1}, {0.4, 1}, {0.5, -1}, {0.6, -1}}), 0.2);
  // All negative is best: just below the lowest score.
  EXPECT_EQ(best_threshold({{0.3, -1}, {0.1, -1}}), std::nextafter(0.1, 0.0));
  // Equal scores fall on the same side: 0.2 gets one of five right and 0.9 gets three. Cutting
  // between the triples that score 0.2 would wrongly appear to match that three.
  EXPECT_EQ(best_threshold({{0.2, 1}, {0.2, -1}, {0.2, -1}, {0.9, 1}, {0.9, 1}}), 0.9);
  EXPECT_TRUE(std::isinf(best_threshold({})));

  tiny_graph();  // scores: (0,r,1) 0, (0,r,2) 0.5, (0,r,0) 0.5, (2,r,0) 1.5
  // Relation 1 gets the same vector and identity matrices as relation 0, so its triples score
  // alike.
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
  // Relation 1's positive scores 0.5, above the threshold 0, and is missed. Overall that makes one
  // true positive, two true negatives and one false negative: accuracy 3/4, precision 1/1, recall
  // 1/2.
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
  // The two test triples come first, so the negatives made for them start at index 2.
  for (std::size_t n = 2; n < 4; ++n) {
    EXPECT_EQ(out[n].label, -1);
    for (const auto* part : known)
      for (const IdTriple& k : *part)
        EXPECT_FALSE(k.head == out[n].head && k.relation == out[n].relation && k.tail == out[n].tail);
  }
  EXPECT_EQ(with_negatives(test, train, known, 3)[2].tail, out[2].tail);  // same seed, same negatives
}

}  // namespace
