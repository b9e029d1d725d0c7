// Models loaded by the tools as values: each scores by its own patterns.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/model_files.h"
#include "support/fixture.h"
#include "support/run_fixture.h"

using namespace kgsparse;

namespace {

// Two models of other patterns stand side by side in one process, each
// scored by its own: the tools no longer score through the trainer's
// global pattern tables.
TEST(ModelValue, TwoModelsWithOtherPatternsScoreApart) {
  TempDir full, diagonal;
  for (const TempDir* dir : {&full, &diagonal}) {
    write_hand_run(*dir);
    dir->write("run/A_h.bern5", "1\t2\t\n3\t4\t\n");
  }
  // Row i of every relation lists component i alone.
  std::string rows;
  for (int n = 0; n < 11 * 20; ++n) rows += n % 20 == 0 ? "1 0\n" : "1 1\n";
  diagonal.write("data/set_num_l.txt", rows);
  diagonal.write("data/set_num_r.txt", rows);
  EvalData full_data = load_eval_data(full.path() + "/data", 2);
  Model full_model;
  load_epoch(full_model, full.path() + "/run", "bern", 5, 2, full_data);
  EvalData diagonal_data = load_eval_data(diagonal.path() + "/data", 2);
  Model diagonal_model;
  load_epoch(diagonal_model, diagonal.path() + "/run", "bern", 5, 2, diagonal_data);
  const Model copy = full_model;
  // Head d = (0, 3), tail b = (1, 0), relation (1, 0). Full rows: the head
  // projects to (0 * 1 + 3 * 3, 0 * 2 + 3 * 4) = (9, 12); diagonal rows to
  // (0 * 1, 3 * 4) = (0, 12). The tail projects to (1, 0) either way.
  EXPECT_EQ(full_model.distance(3, 0, 1), std::fabs(1 - 9 - 1.0) + std::fabs(0 - 12 - 0.0));
  EXPECT_EQ(diagonal_model.distance(3, 0, 1), std::fabs(1 - 0 - 1.0) + std::fabs(0 - 12 - 0.0));
  EXPECT_EQ(copy.distance(3, 0, 1), full_model.distance(3, 0, 1));
}

}  // namespace
