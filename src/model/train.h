// The model record: the training triples, the hyper-parameters, and every
// parameter twice, as the current set (read by scores and gradient factors)
// and as the working copies (written by gradient steps and constraints).
//
// Where the members live: loading/triples.cc (add: loading fills the
// triples); init.cc (init, run, resume, the vector norm); score.cc (score,
// score_sample, residual_sum, calc_sum, project_entity); gradient.cc
// (train_kb, gradient, gradient_one and the fused steps, whose kernels are
// step_kernels.cc); projection_norm.cc (the projection constraint: norm,
// norm_from, squared_length); training_loop.cc (bfgs, rand_max, the epoch
// on one thread, start_training with the pattern views, constraints,
// copy-back); stretch_pause.cc (the pause after a stretch of epochs);
// parallel_batch.cc (the epoch on several threads); side_parts.cc (a
// sample's writes by side, for the threads); epoch_output.cc (write_epoch).
// The parts it holds: the sampler (sampler.h), the save of the epochs
// (epoch_saver.h), a training thread's scratch (step_scratch.h) and the
// rows a batch touched (touched_rows.h). The record's one instance, train,
// is defined in init.cc.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "loading/globals.h"
#include "loading/training_triples.h"
#include "model/checkpoint.h"
#include "model/epoch_saver.h"
#include "model/pattern_views.h"
#include "model/sampler.h"
#include "model/step_scratch.h"
#include "model/tables.h"
#include "model/touched_rows.h"
#include "util/run_settings.h"

namespace kgsparse {

class WorkerPool;

// The model record: its triple store (known_triples, triple_head,
// triple_tail, triple_relation and add) comes first, from loading.
class Train : public TrainingTriples {
 public:
  int entity_dim = 0;
  int relation_dim = 0;
  int method = 0;
  double epoch_loss = 0;
  double rate = 0;
  double margin = 0;
  VectorTable relation2vec;
  VectorTable entity2vec;
  VectorTable relation2vec_work;
  VectorTable entity2vec_work;
  MatrixTable A_h;
  MatrixTable A_h_work;
  MatrixTable A_t;
  MatrixTable A_t_work;

  // The run's settings: the driver gives them before run, the defaults are
  // the plain run's; training reads them, and only continue_to (the pause's
  // going on) changes one, the epoch count.
  RunSettings settings;

  // Sizes and initialises the current set, reads the start vectors, trains.
  void run(int size, double rate, double margin, int method);
  // Sets up the current set as run does, without training.
  void init(int size, double rate, double margin, int method);
  // With -start-matrices: every matrix entry from the data folder's start
  // matrices, rows as the epoch files hold them; entries a file lacks stay
  // the identity's.
  void read_start_matrices();

  // Clamps a vector to the unit ball.
  void norm(std::span<double> a);
  // Pulls the projection of e through A (pattern rows P) into the unit ball
  // by gradient passes that change both e and the listed entries of A.
  void norm(std::span<double> e, MatrixView A, const PatternRows& P);
  // The same; with the views of P, the squared length that decides whether
  // a pass runs is projected the way they choose (the same values). Returns
  // whether passes ran.
  bool norm(std::span<double> e, MatrixView A, const PatternRows& P, const SidePattern* views);
  // The same from length, the squared length of the projection of e through
  // A as they stand.
  bool norm_from(double length, std::span<double> e, MatrixView A, const PatternRows& P, const SidePattern* views);
  // Over the relation_dim components of a projection in increasing order.
  double squared_length(const double* projection) const {
    double length = 0.0;
    for (int i = 0; i < relation_dim; ++i) length = projection[i] * projection[i] + length;
    return length;
  }

  // The L1 distance of the projected tail minus the projected head from
  // s times the relation vector, on the current set. Training scores with
  // score(), which gives the same values and keeps the projections for the
  // step; the tools score with this.
  double calc_sum(int e1, int e2, int rel, int s) const;
  // Entity e's projection through relation rel's head (or tail) matrix on
  // the current set: relation_dim components into out.
  void project_entity(int e, int rel, bool tail_side, double* out) const;

  // The margin test of a training triple (a) against a corrupted one (b); on
  // a violation, adds it to epoch_loss and steps both triples. It steps by
  // the fused forms (step_violation: both steps in one pass where it can),
  // which give the bits of gradient below.
  void train_kb(int e1_a, int e2_a, int rel_a, int e1_b, int e2_b, int rel_b);
  // The step of a violated sample as the model is defined, one component
  // after the other: training never calls it; the tests hold the fused forms
  // to it.
  void gradient(int e1_a, int e2_a, int rel_a, int e1_b, int e2_b, int rel_b);
  // One triple's step in direction d (-1 descends, +1 ascends).
  void gradient_one(int e1, int e2, int rel, int d, int m);

  // Continues the run of checkpoint c (its tables are moved into the model)
  // instead of init: the next epoch is the one after c's.
  void resume(Checkpoint& c, double rate);

  // The draws of the training loop; partitioned training gives it a
  // bucket's redraw triples before start_training.
  Sampler sampler;
  // The 100 batches of an epoch on the tables as they stand, on one thread or
  // the run's, adding their loss to epoch_loss; after start_training.
  void train_loaded_batches() {
    if (parallel_ != nullptr)
      train_batches_in_parallel();
    else
      train_batches();
  }

  // The training loop: epochs of 100 batches, 1000 of them unless the run
  // control says otherwise.
  void bfgs();
  // With -pause-fd, after the last epoch (saved): says so on the socket and
  // sends the epoch's model, then waits for the answer: the epoch count to
  // go on to, or 0 to end here (stretch_pause.cc).
  int more_epochs_after(int epoch);
  // Goes on to epochs epochs: run.json says so at once, as that of a run
  // continued from the checkpoint does.
  void continue_to(int epochs);
  // Makes the working copies from the current set and the sampler's tables
  // (hashed known triples, side thresholds) from the loaded data.
  void start_training();
  // The same for the next bucket of a partitioned run, whose relations,
  // patterns and sizes are those of the bucket before: their pattern views
  // and the training threads (if as many) are kept, and a bucket's small
  // batches train on fewer threads than the graph's would.
  void start_next_bucket();
  // One epoch: 100 batches, the loss line and, when the epoch is saved, its
  // files and the checkpoint.
  void train_epoch(int epoch);
  // The save of the epochs, beside training (bfgs saves so) or at once.
  EpochSaver& saver() { return *saver_; }
  // The margin test and gradient step of a drawn sample.
  void train_on(const Sample& s);
  // The ten constraints after a sample at batch position k; records the rows
  // the sample touched for copy_back.
  void constrain(const Sample& s, int k);
  // The threads that train the batches: -threads, or fewer where batches
  // are too small to share (the same values either way).
  int training_threads() const;
  // The two halves of constrain: the record for copy_back, the constraints.
  void touch_sample(const Sample& s, int k);
  void apply_constraints(const Sample& s, int k);
  // A sample's writes in two parts, the head side's and then the tail
  // side's, where they leave every row and matrix as the whole does: when
  // the sample steps by step_pair (no entity on both sides) and its batch
  // position k is not on the tail side. The head part writes the head
  // matrix, the head side's entities and k; the tail part the relation
  // vector, the tail matrix, the tail side's entities and k, after the head
  // part.
  enum class Side { head, tail };
  bool splits_by_side(const Sample& s, int k) const;
  void step_side(const Sample& s, Side side, const double* residual_a, const double* residual_b,
                 std::vector<double>& factors);
  void apply_side_constraints(const Sample& s, int k, Side side);
  void copy_back_side(int r, Side side);
  // Copies the rows and matrices that the batch's samples touched from the
  // working copies over the current set; the others are equal already.
  void copy_back();
  // Relation r's vector and matrices (and the turned-over matrices) from
  // the working copies over the current set.
  void copy_back_relation(int r);
  // One of relation r's matrices, the same way: only the entries that its
  // pattern lists, as no step or constraint changes the others.
  void copy_back_matrix(int r, Side side);
  // An int from 0 to x - 1 from the wrapped product of two generator values.
  int rand_max(int x);

  // Writes the four files of epoch e of the current set (epoch_output.cc).
  // Given a pool, its workers format the text, a block of lines each.
  void write_epoch(int e, WorkerPool* pool = nullptr) const;

  // Seconds per part of the batches trained on several threads, summed
  // while a benchmark sets threaded_clocks; the draws and the plans run on
  // threads of their own, beside the rest. Read them between epochs.
  struct ThreadedClocks {
    double drawing = 0;
    double planning = 0;
    double scores_and_writes = 0;  // with the copy-back of each row after its last write
    double loss = 0;
    double waiting_for_draws = 0;  // of the batch loop, for the drawer or the planner
  };
  ThreadedClocks* threaded_clocks = nullptr;

 private:
  // The batches of an epoch on one thread, or on the threads of the run
  // (parallel_batch.cc); the same values either way.
  void train_batches();
  void train_batches_in_parallel();
  void draw_batch(int slot, int batchsize);
  void plan_writes(int slot, int before);
  void add_batch_loss(int slot);
  // A task of the batch in slot, on a worker: sample k's scores and margin
  // test (keeping its residuals with keep), a task's steps and
  // constraints (after its scores, unless prepared), and its preparation.
  void score_planned(int slot, int k, int worker, bool keep);
  void run_task(int slot, int worker, int n, bool prepared);
  void prepare_task(int slot, int worker, int n);
  struct ParallelTraining;
  static std::shared_ptr<ParallelTraining> make_parallel_training(int threads);
  std::shared_ptr<ParallelTraining> parallel_;
  // The workers of the training threads, or null on one thread.
  WorkerPool* training_pool();
  // Shared by the copies of the record, as its threads are.
  std::shared_ptr<EpochSaver> saver_ = std::make_shared<EpochSaver>();

  double score(int e1, int e2, int rel, Projections& p, const Projections* shared_head,
               const Projections* shared_tail) const;
  std::pair<double, double> score_sample(int h, int t, int rel, int h_b, int t_b, Projections& a, Projections& b) const;
  double residual_sum(int rel, Projections& p) const;
  // The steps of a violated sample from its two triples' residuals; factors
  // is scratch space of the calling thread.
  void step_violation(int e1_a, int e2_a, int rel_a, int e1_b, int e2_b, int rel_b, const double* residual_a,
                      const double* residual_b, std::vector<double>& factors);
  void step(int e1, int e2, int rel, int d, int m, const double* residual, std::vector<double>& factors);
  // The steps of the training triple (a, direction -1) and the corrupted one
  // (b, +1) of one relation in one pass.
  void step_pair(int e1_a, int e2_a, int e1_b, int e2_b, int rel, const double* residual_a, const double* residual_b,
                 std::vector<double>& factors, bool head = true, bool tail = true);
  // Whether step_violation steps a sample of relation rel with these
  // triples by step_pair.
  bool steps_by_pair(int e1_a, int e2_a, int e1_b, int e2_b, int rel) const;
  // The three parts of start_training: the working copies, the sampler and
  // the touched records; the pattern views; the threads for the batch size
  // (for the next bucket, by a bucket's rule, keeping the ones there are
  // when they are as many).
  void start_tables();
  void start_pattern_views();
  void start_threads(bool next_bucket);
  // Asks for the memory of a drawn sample ahead of its use.
  void prefetch_sample(const Sample& s);
  // Its part in the entity rows: the current rows that a sample with these
  // entities reads and the working rows it writes.
  void prefetch_entity_rows(int h, int t, int j);

  StepScratch scratch_;  // of the one thread that trains when no others do
  // The current matrices turned over (entry [i][k] is A_h[r][k][i]), made
  // when training starts and kept with every copy-back: the entity entries
  // of a step read a column of the current matrix four components at once.
  MatrixTable A_h_columns_;
  MatrixTable A_t_columns_;
  std::vector<SidePattern> head_pattern_;  // per relation: the views of sparse_id_l
  std::vector<SidePattern> tail_pattern_;  // and of sparse_id_r
  TouchedRows touched_;  // by the batch's samples on one thread
  int first_epoch_ = 0;
  Checkpoint resumed_;  // the header of the checkpoint a resumed run continues
};

extern Train train;
extern bool L1_flag;

}  // namespace kgsparse
