// The trainer's model against the plain reference model, in one process:
// after the same epochs from the same seed every parameter of both must be
// the same double, not only the same six printed decimals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "driver/prepare.h"
#include "model/model_fixture.h"
#include "reference/reference_train.h"
#include "support/generated_data.h"
#include "util/run_settings.h"

using namespace kgsparse;

namespace {

int differences(const VectorTable& fast, const std::vector<std::vector<double>>& plain) {
  int count = 0;
  for (int e = 0; e < fast.size(); ++e)
    for (int i = 0; i < fast.dim(); ++i) count += fast[e][i] != plain[e][i];
  return count;
}

int differences(const MatrixTable& fast, const std::vector<std::vector<std::vector<double>>>& plain) {
  int count = 0;
  for (int r = 0; r < fast.size(); ++r)
    for (int k = 0; k < fast.rows(); ++k)
      for (int i = 0; i < fast.cols(); ++i) count += fast[r][k][i] != plain[r][k][i];
  return count;
}

// Whether two tables hold the same bits, entry for entry.
template <class Table>
bool same_bits(const Table& a, const Table& b) {
  return a.count() == b.count() && std::memcmp(a.data(), b.data(), a.count() * sizeof(double)) == 0;
}

TEST(ModelDifferential, SameDoublesAfterEveryCheckedEpoch) {
  std::uint64_t seed = 100;
  int threaded_shapes = 0;
  for (const Shape& s : differential_shapes()) {
    TempDir dir;
    make_data(s, seed++).write(dir);
    reset_globals();
    run_settings.data_dir = dir.path() + "/data";
    run_settings.output_dir = dir.path() + "/run/";
    run_settings.size = s.size;
    run_settings.batches = s.batches;
    version = s.method == 0 ? "unif" : "bern";
    std::ostringstream console;  // the loading and epoch lines
    std::streambuf* saved_cout = std::cout.rdbuf(console.rdbuf());
    prepare();

    static reference::Train plain;
    plain = reference::Train();
    plain.known_triples = train.known_triples;
    plain.triple_head = train.triple_head;
    plain.triple_tail = train.triple_tail;
    plain.triple_relation = train.triple_relation;
    // One generator feeds both: the reference runs first, from the seed, and
    // leaves copies of its state at the checked epochs.
    struct Snapshot {
      double loss;
      reference::Train model;
    };
    std::vector<Snapshot> snapshots;
    std::srand(static_cast<unsigned>(seed));
    plain.init(s.size, s.rate, 3.0, s.method);
    plain.start_training();
    for (int epoch = 0; epoch < 25; ++epoch) {
      plain.train_epoch(epoch);
      if (epoch % 6 == 0) snapshots.push_back({plain.epoch_loss, plain});
    }
    // On one thread, and on three where the batches are large enough.
    for (int threads : {1, 3}) {
      run_settings.threads = threads;
      train.settings = run_settings;
      std::srand(static_cast<unsigned>(seed));
      train.init(s.size, s.rate, 3.0, s.method);
      train.start_training();
      if (threads > 1 && train.training_threads() == 1) continue;
      if (threads > 1) ++threaded_shapes;
      for (int epoch = 0; epoch < 25; ++epoch) {
        train.train_epoch(epoch);
        if (epoch % 6 != 0) continue;
        const Snapshot& want = snapshots[epoch / 6];
        const std::string where =
            std::string(s.name) + ", " + std::to_string(threads) + " threads, epoch " + std::to_string(epoch);
        EXPECT_EQ(train.epoch_loss, want.loss) << where;
        EXPECT_EQ(differences(train.entity2vec, want.model.entity2vec), 0) << where;
        EXPECT_EQ(differences(train.relation2vec, want.model.relation2vec), 0) << where;
        EXPECT_EQ(differences(train.A_h, want.model.A_h), 0) << where;
        EXPECT_EQ(differences(train.A_t, want.model.A_t), 0) << where;
        // Between batches the working copies equal the current set, entries
        // that the patterns leave out included.
        EXPECT_TRUE(same_bits(train.entity2vec_work, train.entity2vec)) << where;
        EXPECT_TRUE(same_bits(train.relation2vec_work, train.relation2vec)) << where;
        EXPECT_TRUE(same_bits(train.A_h_work, train.A_h)) << where;
        EXPECT_TRUE(same_bits(train.A_t_work, train.A_t)) << where;
      }
    }
    if (s.triples >= s.batches) {
      EXPECT_GT(plain.epoch_loss, 0.0) << s.name;
    }
    std::cout.rdbuf(saved_cout);
    reset_globals();
  }
  EXPECT_GE(threaded_shapes, 4);
}

}  // namespace
