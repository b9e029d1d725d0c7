// kgsparse-init: start vectors by translation-only pre-training. A triple
// scores the L1 or L2 distance of head + relation from tail; training is
// stochastic gradient descent on the margin ranking loss against a corrupted
// head or tail ("unif" 50/50 or "bern" by the relation's means), the
// corrupting entity redrawn while the triple is a training triple; after each
// step the vectors it touched are pulled back into the unit ball (or the
// entities onto the unit sphere). A positive may meet several negatives in
// a row, and the step may be AdaGrad's instead of a fixed rate.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/triple_files.h"
#include "init/generator_stream.h"
#include "init/group_schedule.h"
#include "init/known_filter.h"
#include "init/translation_kernels.h"
#include "model/known_triple_set.h"
#include "model/tables.h"
#include "util/atomic_file.h"
#include "util/shape_limits.h"
#include "util/worker_pool.h"

namespace kgsparse {

struct InitOptions {
  int size = kDefaultSize;
  double margin = 4.0;  // the defaults: best on the validation split of the WordNet benchmark
  double rate = 0.01;
  int epochs = 2000;
  std::string method = "bern";
  std::string distance = "l1";
  std::string norm = "ball";      // entities into the unit ball, or onto the unit sphere
  int negatives = 1;              // corrupted triples per drawn training triple, one step each
  std::string optimizer = "sgd";  // sgd: the fixed rate; adagrad: the rate over the root of each value's squared steps
  unsigned seed = 1;
  int threads = 1;  // any count gives the vectors of one
  // The share of corrupted triples whose replacing entity is the triple's
  // own other entity; 0: as drawn.
  double self_negatives = 0;
  // Relations whose training triples have their reverse in training at
  // least this often are symmetric: pre-trained as head + relation + tail
  // close to 0 (a reflection, which keeps a head off itself where a
  // translation of a symmetric relation cannot); 0: none.
  double symmetric = 0;
  // Candidates per corrupted triple, the nearest of which steps
  // (init/hard_negatives.h); 1: as drawn. Above 1 the samples read rows
  // they do not write, so they train on one thread.
  int hard_negatives = 1;
};

class TranslationModel {
 public:
  // Draws the start vectors (uniform in [-6/sqrt(size), 6/sqrt(size)], then
  // into the unit ball) from the C library generator, seeded here.
  TranslationModel(int entities, int relations, const std::vector<IdTriple>& train, const InitOptions& options);

  // Trains epochs epochs of as many samples as there are triples, with a
  // progress line on standard error when it is a terminal; returns the last
  // epoch's loss (0 for none). On several threads the draws come first, a
  // block at a time, in the generator's order; the samples then run as
  // chains by relation, each after the earlier samples of other relations
  // that share an entity with it, so every vector takes its changes in
  // sample order.
  double train(int epochs);
  double distance(int head, int relation, int tail) const;
  // Per relation: pre-trained as a reflection (InitOptions::symmetric).
  const std::vector<char>& reflected() const { return reflected_; }

  VectorTable entity;
  VectorTable relation;

 private:
  // A drawn sample: the training triple, the replacing entity and side;
  // skipped when no replacing entity was found.
  struct Draw {
    int triple;
    int j;
    bool tail;
    bool skipped;
  };
  // The sample's triple is drawn anew, or that of the sample before when
  // this is another negative of the same positive. Written into out in
  // place (a returned value went through the stack in pieces that the
  // store was read back from whole, a stall for every sample).
  void draw_sample(GeneratorStream& values, bool new_triple, Draw& out);
  void constrain_entity(int e);
  void prefetch_rows(const Draw& d) const;
  static constexpr std::size_t kRowsAhead = 2;  // samples
  // The constraint of an entity row whose length is length.
  void constrain_row(double* v, double length);
  // A triple's rows of the tables (none of tables that are empty).
  static TripleRows rows(VectorTable& entities, VectorTable& relations, int head, int rel, int tail);
  // The replacing entity of a drawn sample: the drawn one, or the nearest
  // of its hard-negative candidates.
  int replacing_entity(const Draw& d) const;
  // Trains one drawn sample; returns its loss term (0 when none).
  double train_sample(const Draw& d);
  // One epoch on this thread; returns its loss.
  double train_epoch();
  // The epochs on several threads, calling epoch_done(epoch, loss) as each
  // ends.
  void train_in_parallel(int epochs, const std::function<void(int, double)>& epoch_done);
  void draw_block(long block);
  // The values that the samples from block `block` to the run's end take
  // when none redraws (block counted from the run's start).
  std::uint64_t values_left(long block) const;
  void draw_negatives(std::vector<Draw>& draws, std::size_t first, GeneratorStream& values);
  void plan_block(long block);
  // The epochs go in blocks of samples; on several threads, while one
  // trains, the next is planned and the one after it drawn.
  static constexpr std::size_t kBlock = 1 << 14;
  static constexpr int kSlots = 3;
  struct alignas(64) Block {
    std::vector<Draw> draws;
    std::vector<int> group_first;  // the first sample of each task, and the end
    GroupSchedule schedule;
    std::vector<double> terms;
  };
  void train_group(Block& b, int g, int next);
  Block blocks_[kSlots];
  long blocks_per_epoch_ = 0;   // set once the triples are known
  WorkerPool* pool_ = nullptr;  // while the epochs run on several threads
  bool known(int head, int relation, int tail) const;
  // The entity or triple index 0 .. n - 1 that the generator value gives.
  int draw(int value, int n) const;
  // The samples of an epoch: the triples times the negatives per triple.
  std::size_t samples_per_epoch() const { return train_.size() * static_cast<std::size_t>(options_.negatives); }
  // The threads that train: those asked for, but no more than a block's
  // samples keep busy (a thread for fewer than 64 costs more than it saves).
  int training_threads() const;

  InitOptions options_;
  bool l1_;      // the L1 distance, else the squared L2
  bool sphere_;  // entities onto the unit sphere, else into the unit ball
  StepRule step_rule_;
  std::vector<IdTriple> train_;
  std::vector<double> tail_side_;  // per relation: chance on a scale of 1 to corrupt the tail
  KnownTripleSet known_;           // the training triples
  KnownFilter filter_;             // in front of known_
  std::vector<char> reflected_;    // per relation: scored as a reflection
  // AdaGrad's sums of squared steps per value, with the optimizer adagrad.
  VectorTable entity_squares_, relation_squares_;
  // The drawer's, which it writes as the workers train: on cache lines of
  // their own, away from what the workers read.
  alignas(64) int last_triple_ = 0;  // the triple of the last sample drawn
  long run_blocks_ = 0;              // of the epochs that train on several threads
  // Then: the values that the samples from the one drawn next to the run's
  // end take when none redraws.
  std::uint64_t values_to_come_ = 0;
  alignas(64) GeneratorStream values_;
};

// Writes a start vector file, one row per line, each value "%.6lf" and a
// tab, and closes out (the caller commits it).
void write_vectors(AtomicFile& out, const VectorTable& table);

}  // namespace kgsparse
