// A batch on several threads, with the values of one thread. Within a batch
// the scores, the margin tests and the gradient factors read only the
// current set as it stood at the batch's start; the draws read no
// parameter at all. So the batches are drawn two ahead, in the generator's
// order, on a thread of their own, the next batch's writes are planned on
// another, and a sample's scores may run on any worker, as the preparation
// of its writes. What writes the working copies (the steps and the
// constraints) keeps every row's and matrix's writes in sample order: the
// samples of one relation form a chain that one worker at a time runs in
// order, and a sample waits for the last earlier sample that shares one of
// its entities (head, tail, replacing entity, or the entity of its batch
// position). Writes to different rows commute, so every row ends with the
// bits of the samples taken one at a time. A sample's scores mostly run
// with its writes, on the worker that holds its relation's matrices;
// workers with no write to run score ahead the samples of the workers that
// hold more than an even share of the batch (the longest relation's
// chain, which bounds the batch). A chain that waits does not hold up the
// others, and the earliest unfinished sample can always run, so the batch
// always ends. A row or matrix is copied back to the current set by its
// last write of the batch: the samples that read its current values are
// all before that one.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/train.h"
#include "util/chain_schedule.h"
#include "util/prefetch.h"
#include "util/run_settings.h"
#include "util/worker_pool.h"

namespace {

// What the draws of a batch decide: the samples, and the schedule of their
// writes (chains by relation, entities as the objects), which also names
// each row's last write, after which the row is copied back.
struct BatchPlan {
  std::vector<Sample> samples;
  // Per sample, its relation and the entities its writes touch (head, tail,
  // replacing entity, entity of its batch position), kept from the draw.
  std::vector<int> relations;
  std::vector<std::array<int, 4>> entities;
  ChainSchedule writes;
};

}  // namespace

struct Train::ParallelTraining {
  explicit ParallelTraining(int threads) : pool(threads), scratch(threads) {}

  struct Scratch {
    Projections positive;
    Projections negative;
    std::vector<double> factors;
  };

  WorkerPool pool;
  BackgroundTask drawer;
  BackgroundTask planner;
  std::vector<Scratch> scratch;  // per worker
  // Batch b in slot b % 3: while it trains, the next one is planned and
  // the one after is drawn.
  BatchPlan plans[3];

  // The scores of the batch, per sample: the training triple's, the
  // corrupted one's, and whether they violate the margin.
  struct Scores {
    double a;
    double b;
    bool violated;
  };
  std::vector<Scores> scores;
  std::vector<double> residuals;  // 2 * relation_dim per sample: training triple, then corrupted

};

std::shared_ptr<Train::ParallelTraining> Train::make_parallel_training(int threads) {
  return std::make_shared<ParallelTraining>(threads);
}

WorkerPool* Train::training_pool() { return parallel_ != nullptr ? &parallel_->pool : nullptr; }

int Train::training_threads() const { return parallel_ != nullptr ? parallel_->pool.size() : 1; }

namespace {

// Adds to a part of a benchmark's clocks the seconds since the last lap;
// does nothing when no clocks are given.
class Laps {
 public:
  explicit Laps(Train::ThreadedClocks* clocks) : clocks_(clocks) {
    if (clocks_ != nullptr) last_ = std::chrono::steady_clock::now();
  }
  void to(double Train::ThreadedClocks::*part) {
    if (clocks_ == nullptr) return;
    const auto now = std::chrono::steady_clock::now();
    clocks_->*part += std::chrono::duration<double>(now - last_).count();
    last_ = now;
  }

 private:
  Train::ThreadedClocks* clocks_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace

// Draws the batch of a slot, keeping what its plan needs; runs on the
// drawer thread, the one thread that draws.
void Train::draw_batch(int slot, int batchsize) {
  Laps laps(threaded_clocks);
  BatchPlan& plan = parallel_->plans[slot];
  plan.samples.resize(batchsize);
  plan.relations.resize(batchsize);
  plan.entities.resize(batchsize);
  draw_samples(plan.samples);
  for (int k = 0; k < batchsize; ++k) {
    const Sample& s = plan.samples[k];
    plan.relations[k] = triple_relation[s.i];
    plan.entities[k] = {triple_head[s.i], triple_tail[s.i], s.j, k};
  }
  laps.to(&ThreadedClocks::drawing);
}

// Plans the writes of the drawn batch of a slot; runs on the planner thread.
void Train::plan_writes(int slot) {
  Laps laps(threaded_clocks);
  BatchPlan& plan = parallel_->plans[slot];
  plan.writes.plan(
      static_cast<int>(plan.samples.size()), relation_num, entity_num, [&](int k) { return plan.relations[k]; },
      [&](int k) { return plan.entities[k]; });
  laps.to(&ThreadedClocks::planning);
}

void Train::train_batches_in_parallel() {
  ParallelTraining& p = *parallel_;
  const int batchsize = static_cast<int>(triple_head.size() / run_settings.batches);
  const std::size_t dim = static_cast<std::size_t>(relation_dim);

  p.scores.resize(batchsize);
  p.residuals.resize(static_cast<std::size_t>(batchsize) * 2 * dim);
  const int batches = run_settings.batches;
  draw_batch(0, batchsize);
  if (batches > 1) p.drawer.start([this, batchsize] { draw_batch(1, batchsize); });
  plan_writes(0);
  // Sample k's scores and margin test, on the current set.
  auto score = [&](int k, int h, int t, int r, int h_b, int t_b, ParallelTraining::Scratch& sc) {
    const auto [sum1, sum2] = score_sample(h, t, r, h_b, t_b, sc.positive, sc.negative);
    p.scores[k] = {sum1, sum2, margin + sum1 > sum2};
  };
  Laps laps(threaded_clocks);
  for (int batch = 0; batch < batches; ++batch) {
    BatchPlan& plan = p.plans[batch % 3];
    // The next batch's plan and the draws of the one after, beside this
    // batch's training; no draw crosses the epoch's end, so the generator
    // stands where one thread leaves it.
    const bool more = batch + 1 < batches;
    if (more) {
      p.drawer.wait();
      laps.to(&ThreadedClocks::waiting_for_draws);
      p.planner.start([this, batch] { plan_writes((batch + 1) % 3); });
      if (batch + 2 < batches) p.drawer.start([this, batch, batchsize] { draw_batch((batch + 2) % 3, batchsize); });
    }
    // The steps and constraints, each row's in sample order, each after its
    // sample's scores and margin test, which read the current set only:
    // here, unless another worker has prepared them.
    plan.writes.run(
        p.pool,
        [&](int worker, int k, bool prepared) {
          ParallelTraining::Scratch& sc = p.scratch[worker];
          const Sample& s = plan.samples[k];
          // The rows of the chain's next sample, which most likely runs
          // here next; the relation's matrices are this chain's own.
          if (const int n = plan.writes.chain_next(k); n >= 0) {
            prefetch_sample(plan.samples[n]);
            prefetch(entity2vec_work[n]);
          }
          const int h = triple_head[s.i];
          const int t = triple_tail[s.i];
          const int r = triple_relation[s.i];
          const int h_b = s.tail_replaced ? h : s.j;
          const int t_b = s.tail_replaced ? s.j : t;
          if (!prepared) {
            score(k, h, t, r, h_b, t_b, sc);
            if (p.scores[k].violated)
              step_violation(h, t, r, h_b, t_b, r, sc.positive.residual.data(), sc.negative.residual.data(),
                             sc.factors);
          } else if (p.scores[k].violated) {
            const double* residual = &p.residuals[static_cast<std::size_t>(k) * 2 * dim];
            step_violation(h, t, r, h_b, t_b, r, residual, residual + dim, sc.factors);
          }
          apply_constraints(s, k);
          // What this sample wrote last in the batch is copied back at
          // once, from this core's cache: every read of its current values
          // in the batch came from a sample before, which this one waited for.
          for (unsigned last = plan.writes.last_touches(k), n = 0; last != 0; last >>= 1, ++n)
            if (last & 1u) entity2vec.copy_row(entity2vec_work, plan.entities[k][n]);
          if (plan.writes.chain_next(k) < 0) copy_back_relation(plan.relations[k]);
        },
        [&](int worker, int k) {
          ParallelTraining::Scratch& sc = p.scratch[worker];
          const Sample& s = plan.samples[k];
          const int h = triple_head[s.i];
          const int t = triple_tail[s.i];
          const int r = triple_relation[s.i];
          score(k, h, t, r, s.tail_replaced ? h : s.j, s.tail_replaced ? s.j : t, sc);
          if (p.scores[k].violated) {
            double* out = &p.residuals[static_cast<std::size_t>(k) * 2 * dim];
            std::copy_n(sc.positive.residual.begin(), dim, out);
            std::copy_n(sc.negative.residual.begin(), dim, out + dim);
          }
        });
    laps.to(&ThreadedClocks::scores_and_writes);
    // The loss in sample order.
    for (int k = 0; k < batchsize; ++k)
      if (p.scores[k].violated) epoch_loss = ((margin + p.scores[k].a) - p.scores[k].b) + epoch_loss;
    laps.to(&ThreadedClocks::loss);

    if (more) p.planner.wait();
    laps.to(&ThreadedClocks::waiting_for_draws);
  }
}
