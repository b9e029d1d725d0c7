// A batch on several threads, with the values of one thread. Within a batch the
// scores, the margin tests and the gradient factors read only the current set
// as it stood at the batch's start; the draws read no parameter at all. So the
// batches are drawn three ahead, in the generator's order, on a thread of their
// own, their writes are planned two ahead on another, and a sample's scores may
// run on any worker, as the preparation of its writes. What writes the working
// copies (the steps and the constraints) keeps every row's and matrix's writes
// in sample order: the samples of one relation form a chain that one worker at
// a time runs in order, and a sample waits for the last earlier sample that
// shares one of its entities (head, tail, replacing entity, or the entity of
// its batch position). Writes to different rows commute, so every row ends with
// the bits of the samples taken one at a time. A sample's scores mostly run
// with its writes, on the worker that holds its relation's matrices; workers
// with no write to run score ahead the samples of the workers that hold more
// than an even share of the batch (the longest relation's chain, which bounds
// the batch). A chain that waits does not hold up the others, and the earliest
// unfinished sample can always run, so the batch always ends. A row or matrix
// is copied back to the current set by its last write of the batch: the samples
// that read its current values are all before that one. The next batch starts
// as the workers run out of this one's samples: each of its samples waits for
// this batch's last write of every row it reads, and a relation's first sample
// for this batch's last writes of the relation, so that it reads the current
// set this batch leaves. The design as a whole, with its figures:
// docs/threads.md.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/train.h"
#include "util/chain_schedule.h"
#include "util/cores.h"
#include "util/prefetch.h"
#include "util/worker_pool.h"

namespace kgsparse {

namespace {

// The batches in flight: one trains, the next may start beside it, one is
// planned and one drawn.
constexpr int kSlots = 4;

// What writes a task: a sample whole, or its head part or its tail part
// (the tail part is the next task after the head part).
enum class Part : std::uint8_t { whole, head, tail };

// A sample's scores: the training triple's, the corrupted one's, and
// whether they violate the margin.
struct Scores {
  double a;
  double b;
  bool violated;
};

// What the draws of a batch decide: the samples, and the schedule of their
// writes (chains by relation, or by relation and side for the relations
// whose samples go in parts; entities as the objects), which also names
// each row's last write, after which the row is copied back. The scores
// come with the training, and stay until the loss has been summed.
struct BatchPlan {
  std::vector<Sample> samples;
  std::vector<Scores> scores;
  // 2 * relation_dim per sample: training triple, then corrupted; kept by
  // a sample's scores for a writer on another worker or in another task.
  std::vector<double> residuals;
  struct Task {
    int sample;
    Part part;
    // The entities of the chain's next sample (head, tail, replacing
    // entity, entity of its batch position; -1 for none), whose rows are
    // fetched while this task runs: kept here, so that the worker finds
    // them without waiting for the plan's other records.
    std::array<int, 4> ahead;
  };
  std::vector<Task> tasks;
  std::vector<int> task_chains;
  // Per task, the entities it writes (head, tail, replacing entity, entity
  // of its batch position; -1 for none).
  std::vector<std::array<int, 4>> task_entities;
  ChainSchedule writes;
};

}  // namespace

struct Train::ParallelTraining {
  // When the drawer and the planner have cores of their own beside the
  // workers, all of them look for their next task a few batches long
  // before they sleep; with every core training, the drawer and the
  // planner sleep between their tasks and leave their cores to the workers.
  explicit ParallelTraining(int threads) : ParallelTraining(threads, threads + 2 <= available_cores() ? 2000 : 0) {}
  ParallelTraining(int threads, int spin_microseconds)
      : pool(threads, std::max(spin_microseconds, 100)),
        drawer(spin_microseconds),
        planner(spin_microseconds),
        scratch(threads) {}

  WorkerPool pool;
  BackgroundTask drawer;
  BackgroundTask planner;
  std::vector<StepScratch> scratch;  // per worker
  BatchPlan plans[kSlots];
  // The planner's scratch: per relation, its samples in the batch and
  // whether they go in parts.
  std::vector<int> relation_samples;
  std::vector<char> relation_in_parts;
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

// Draws the batch of a slot; runs on the drawer thread, the one thread
// that draws.
void Train::draw_batch(int slot, int batchsize) {
  Laps laps(threaded_clocks);
  BatchPlan& plan = parallel_->plans[slot];
  plan.samples.resize(batchsize);
  sampler.draw_samples(plan.samples);
  laps.to(&ThreadedClocks::drawing);
}

// Plans the writes of the drawn batch of a slot; runs on the planner thread.
// A relation with more samples than a thread's even share of the batch
// would bound the batch as one chain: its samples go in two parts, the
// head part on one chain and the tail part on another, when every one of
// them may. (Below the share, the parts cost more than they save.) The
// plan follows that of the batch in slot before (none for -1), whose
// writes the batch's first reads of each row and matrix wait for.
void Train::plan_writes(int slot, int before) {
  Laps laps(threaded_clocks);
  ParallelTraining& p = *parallel_;
  BatchPlan& plan = p.plans[slot];
  const int batchsize = static_cast<int>(plan.samples.size());
  const int share = batchsize / p.pool.size();
  std::vector<int>& samples_of = p.relation_samples;
  std::vector<char>& in_parts = p.relation_in_parts;
  samples_of.assign(relation_num, 0);
  in_parts.assign(relation_num, 1);
  for (int k = 0; k < batchsize; ++k) {
    const int r = plan.samples[k].r;
    ++samples_of[r];
    if (!splits_by_side(plan.samples[k], k)) in_parts[r] = 0;
  }
  for (int r = 0; r < relation_num; ++r) in_parts[r] = in_parts[r] && samples_of[r] > share;
  plan.tasks.clear();
  plan.task_chains.clear();
  plan.task_entities.clear();
  for (int k = 0; k < batchsize; ++k) {
    const Sample& s = plan.samples[k];
    const int r = s.r;
    const int h = s.h;
    const int t = s.t;
    if (!in_parts[r]) {
      plan.tasks.push_back({k, Part::whole, {}});
      plan.task_chains.push_back(r);
      plan.task_entities.push_back({h, t, s.j, k});
      continue;
    }
    plan.tasks.push_back({k, Part::head, {}});
    plan.task_chains.push_back(r);
    plan.task_entities.push_back({h, s.tail_replaced ? -1 : s.j, k, -1});
    plan.tasks.push_back({k, Part::tail, {}});
    plan.task_chains.push_back(relation_num + r);
    plan.task_entities.push_back({t, s.tail_replaced ? s.j : -1, k, -1});
  }
  plan.writes.plan(
      static_cast<int>(plan.tasks.size()), 2 * relation_num, entity_num, [&](int n) { return plan.task_chains[n]; },
      [&](int n) { return plan.task_entities[n]; });
  for (int n = 0; n < static_cast<int>(plan.tasks.size()); ++n) {
    const int m = plan.writes.chain_next(n);
    if (m < 0) {
      plan.tasks[n].ahead = {-1, -1, -1, -1};
      continue;
    }
    const int next = plan.tasks[m].sample;
    const Sample& s = plan.samples[next];
    plan.tasks[n].ahead = {s.h, s.t, s.j, next};
  }
  if (before >= 0) {
    // A head part's scores read the tail side's rows as well; both parts
    // read both of the relation's matrices.
    plan.writes.follow(
        p.plans[before].writes, relation_num,
        [&](int n) {
          const BatchPlan::Task task = plan.tasks[n];
          const Sample& s = plan.samples[task.sample];
          if (task.part != Part::head) return std::array<int, 4>{-1, -1, -1, -1};
          return std::array<int, 4>{s.t, s.tail_replaced ? s.j : -1, -1, -1};
        },
        [&](int chain) { return chain % relation_num; });
  }
  // Ready for the workers, here rather than between the batches, where
  // they would wait for it.
  plan.writes.arm(p.pool.size(), true);
  laps.to(&ThreadedClocks::planning);
}

// Adds the loss of the trained batch of a slot to the epoch's, in sample
// order; runs on the planner thread, beside the batch after, or at the
// epoch's end.
void Train::add_batch_loss(int slot) {
  Laps laps(threaded_clocks);
  for (const Scores& s : parallel_->plans[slot].scores)
    if (s.violated) epoch_loss = ((margin + s.a) - s.b) + epoch_loss;
  laps.to(&ThreadedClocks::loss);
}

// Sample k's scores and margin test, on the current set; on a violation
// with keep, its residuals are kept for a writer on another worker or in
// another task.
void Train::score_planned(int slot, int k, int worker, bool keep) {
  BatchPlan& plan = parallel_->plans[slot];
  StepScratch& sc = parallel_->scratch[worker];
  const std::size_t dim = static_cast<std::size_t>(relation_dim);
  const Sample& s = plan.samples[k];
  const int h = s.h;
  const int t = s.t;
  const auto [sum1, sum2] =
      score_sample(h, t, s.r, s.tail_replaced ? h : s.j, s.tail_replaced ? s.j : t, sc.positive, sc.negative);
  Scores& out = plan.scores[k];
  out = {sum1, sum2, margin + sum1 > sum2};
  if (keep && out.violated) {
    double* kept = &plan.residuals[static_cast<std::size_t>(k) * 2 * dim];
    std::copy_n(sc.positive.residual.begin(), dim, kept);
    std::copy_n(sc.negative.residual.begin(), dim, kept + dim);
  }
}

// The steps and constraints of a task, each row's in sample order, after
// its sample's scores and margin test, which read the current set only:
// here, unless another worker has prepared them.
void Train::run_task(int slot, int worker, int n, bool prepared) {
  BatchPlan& plan = parallel_->plans[slot];
  StepScratch& sc = parallel_->scratch[worker];
  const std::size_t dim = static_cast<std::size_t>(relation_dim);
  const BatchPlan::Task task = plan.tasks[n];
  const int k = task.sample;
  const Sample& s = plan.samples[k];
  // The rows of the chain's next sample, which most likely runs here
  // next: the current ones it reads, the working ones it writes. The
  // relation's matrices are this chain's own, in this core's cache.
  if (task.ahead[3] >= 0) {
    prefetch_entity_rows(task.ahead[0], task.ahead[1], task.ahead[2]);
    prefetch_for_write(entity2vec_work[task.ahead[3]]);
    // And its records, which the drawer and the planner wrote on their cores.
    const int m = plan.writes.chain_next(n);
    __builtin_prefetch(&plan.samples[task.ahead[3]]);
    __builtin_prefetch(&plan.tasks[m]);
    __builtin_prefetch(&plan.task_entities[m]);
  }
  __builtin_prefetch(&plan.task_entities[n]);  // for the copy-back at the end
  const int h = s.h;
  const int t = s.t;
  const int r = s.r;
  const int h_b = s.tail_replaced ? h : s.j;
  const int t_b = s.tail_replaced ? s.j : t;
  const double* residual_a = &plan.residuals[static_cast<std::size_t>(k) * 2 * dim];
  const double* residual_b = residual_a + dim;
  if (task.part != Part::tail && !prepared) {
    // A head part keeps the residuals for its tail part.
    score_planned(slot, k, worker, task.part == Part::head);
    if (task.part == Part::whole) {
      residual_a = sc.positive.residual.data();
      residual_b = sc.negative.residual.data();
    }
  }
  const Side side = task.part == Part::tail ? Side::tail : Side::head;
  if (task.part == Part::whole) {
    if (plan.scores[k].violated) step_violation(h, t, r, h_b, t_b, r, residual_a, residual_b, sc.factors);
    apply_constraints(s, k);
  } else {
    if (plan.scores[k].violated) step_side(s, side, residual_a, residual_b, sc.factors);
    apply_side_constraints(s, k, side);
  }
  // What this task wrote last in the batch is copied back at once, from
  // this core's cache: every read of its current values in the batch
  // came from a sample before, which this one waited for, and the next
  // batch's samples that read it wait for this one.
  for (unsigned last = plan.writes.last_touches(n), e = 0; last != 0; last >>= 1, ++e)
    if (last & 1u) entity2vec.copy_row(entity2vec_work, plan.task_entities[n][e]);
  if (plan.writes.chain_next(n) < 0) {
    if (task.part == Part::whole)
      copy_back_relation(r);
    else
      copy_back_side(r, side);
  }
}

void Train::prepare_task(int slot, int worker, int n) {
  const BatchPlan::Task task = parallel_->plans[slot].tasks[n];
  if (task.part == Part::tail) return;  // its head part's scores serve
  score_planned(slot, task.sample, worker, true);
}

void Train::train_batches_in_parallel() {
  ParallelTraining& p = *parallel_;
  const int batchsize = static_cast<int>(triple_head.size() / settings.batches);
  const std::size_t dim = static_cast<std::size_t>(relation_dim);
  for (BatchPlan& plan : p.plans) {
    plan.scores.resize(batchsize);
    plan.residuals.resize(static_cast<std::size_t>(batchsize) * 2 * dim);
  }
  std::function<void(int, int, bool)> works[kSlots];
  std::function<void(int, int)> prepares[kSlots];
  for (int slot = 0; slot < kSlots; ++slot) {
    works[slot] = [this, slot](int worker, int n, bool prepared) { run_task(slot, worker, n, prepared); };
    prepares[slot] = [this, slot](int worker, int n) { prepare_task(slot, worker, n); };
  }

  // Batch b in slot b % kSlots: while it trains, the batch after it is
  // planned already and may start as workers run out of this one's tasks,
  // the one after that is planned and the next one drawn. No draw crosses
  // the epoch's end, so the generator stands where one thread leaves it.
  const int batches = settings.batches;
  draw_batch(0, batchsize);
  if (batches > 1) p.drawer.start([this, batchsize] { draw_batch(1, batchsize); });
  plan_writes(0, -1);
  if (batches > 1) {
    p.drawer.wait();
    if (batches > 2) p.drawer.start([this, batchsize] { draw_batch(2, batchsize); });
    plan_writes(1, 0);
  }
  Laps laps(threaded_clocks);
  for (int batch = 0; batch < batches; ++batch) {
    const int slot = batch % kSlots;
    const int next_slot = (batch + 1) % kSlots;
    // Beside this batch: the loss of the batch before, the plan of the
    // batch after next and the draws of the one after that.
    const bool plans_more = batch + 2 < batches;
    const bool background = batch > 0 || plans_more;
    if (plans_more) p.drawer.wait();
    laps.to(&ThreadedClocks::waiting_for_draws);
    if (background)
      p.planner.start([this, batch, plans_more] {
        if (batch > 0) add_batch_loss((batch - 1) % kSlots);
        if (plans_more) plan_writes((batch + 2) % kSlots, (batch + 1) % kSlots);
      });
    if (batch + 3 < batches) p.drawer.start([this, batch, batchsize] { draw_batch((batch + 3) % kSlots, batchsize); });
    ChainSchedule& writes = p.plans[slot].writes;
    if (batch + 1 < batches)
      writes.run(p.pool, works[slot], prepares[slot], p.plans[next_slot].writes, works[next_slot]);
    else
      writes.run(p.pool, works[slot], prepares[slot]);
    laps.to(&ThreadedClocks::scores_and_writes);
    if (background) p.planner.wait();
    laps.to(&ThreadedClocks::waiting_for_draws);
  }
  // The planner summed the loss through the batch before the last.
  add_batch_loss((batches - 1) % kSlots);
}

}  // namespace kgsparse
