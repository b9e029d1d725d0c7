// A batch on several threads, with the values of one thread. Within a batch
// the scores, the margin tests and the gradient factors read only the
// current set, which changes at the batch's end; the draws read no
// parameter at all. So the draws of the next batch, and its plan, are made
// on a thread of their own in the generator's order, and the scores run on
// every worker in any order. What writes the working copies (the steps and
// the constraints) keeps every row's and matrix's writes in sample order:
// the samples of one relation form a chain that one worker at a time runs
// in order, and a sample waits for the last earlier sample that shares one
// of its entities (head, tail, replacing entity, or the entity of its batch
// position). Writes to different rows commute, so every row ends with the
// bits of the samples taken one at a time. A worker takes whichever chain
// can go on, so a chain that waits does not hold up the others; the
// earliest unfinished sample can always run, so the batch always ends.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/run_settings.h"
#include "model/train.h"
#include "util/worker_pool.h"

namespace {

// What the draws of a batch decide: the samples, the chains of the writes,
// what each sample waits for, and the rows that copy-back takes.
struct BatchPlan {
  std::vector<Sample> samples;
  std::vector<int> chain_start;          // per chain, into chain_samples; one more at the end
  std::vector<int> chain_samples;        // the samples of each chain, in order
  std::vector<std::array<int, 4>> waits;  // per sample: earlier samples of other chains, -1 for none
  std::vector<int> touched_relations;
  std::vector<int> touched_entities;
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
  BackgroundTask planner;
  std::vector<Scratch> scratch;  // per worker
  BatchPlan plan;                // the batch being trained
  BatchPlan next;                // the batch being drawn

  // The planner's own records, by relation and by entity.
  std::vector<int> relation_load;
  std::vector<int> relation_chain;
  std::vector<int> last_sample;           // per entity: its last sample so far in the batch
  std::vector<std::uint32_t> last_stamp;  // per entity: the plan that last_sample belongs to
  std::uint32_t plan_stamp = 0;

  // The scores of the batch, per sample.
  std::vector<double> sum_a;
  std::vector<double> sum_b;
  std::vector<char> violated;
  std::vector<double> residuals;  // 2 * relation_dim per sample: training triple, then corrupted

  // The state of the writes: per sample done, per chain its claim and its
  // next position.
  std::unique_ptr<std::atomic<std::uint32_t>[]> done;
  std::size_t done_size = 0;
  std::uint32_t batch_stamp = 0;
  std::unique_ptr<std::atomic<int>[]> claimed;
  std::vector<int> position;
  std::size_t chains_size = 0;
  std::atomic<int> chains_left{0};

  std::atomic<int> next_chunk{0};
};

std::shared_ptr<Train::ParallelTraining> Train::make_parallel_training(int threads) {
  return std::make_shared<ParallelTraining>(threads);
}

int Train::training_threads() const { return parallel_ != nullptr ? parallel_->pool.size() : 1; }

namespace {

constexpr int kChunk = 16;  // samples or rows taken at a time from a shared counter

// Runs work(n) for n from 0 to count - 1 on the worker, in chunks taken
// from counter; every n runs exactly once over all workers.
template <class Work>
void take_chunks(std::atomic<int>& counter, int count, Work work) {
  for (int first; (first = counter.fetch_add(kChunk, std::memory_order_relaxed)) < count;)
    for (int n = first; n < std::min(first + kChunk, count); ++n) work(n);
}

}  // namespace

// Draws a batch and plans its writes; runs on the planner thread.
void Train::plan_batch(int batchsize) {
  ParallelTraining& p = *parallel_;
  BatchPlan& plan = p.next;
  plan.samples.resize(batchsize);
  for (Sample& s : plan.samples) s = draw_sample();

  if (++p.plan_stamp == 0) {
    std::fill(p.last_stamp.begin(), p.last_stamp.end(), 0);
    p.plan_stamp = 1;
  }
  const std::uint32_t stamp = p.plan_stamp;
  // Chains by relation, the longest first, so that they start first.
  plan.touched_relations.clear();
  for (const Sample& s : plan.samples) {
    const int r = triple_relation[s.i];
    if (p.relation_load[r]++ == 0) plan.touched_relations.push_back(r);
  }
  std::vector<int>& order = plan.touched_relations;
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    return p.relation_load[a] != p.relation_load[b] ? p.relation_load[a] > p.relation_load[b] : a < b;
  });
  plan.chain_start.assign(order.size() + 1, 0);
  for (std::size_t c = 0; c < order.size(); ++c) {
    p.relation_chain[order[c]] = static_cast<int>(c);
    plan.chain_start[c + 1] = plan.chain_start[c] + p.relation_load[order[c]];
  }
  plan.chain_samples.resize(batchsize);
  std::vector<int> fill(plan.chain_start.begin(), plan.chain_start.end() - 1);
  plan.waits.resize(batchsize);
  plan.touched_entities.clear();
  for (int k = 0; k < batchsize; ++k) {
    const Sample& s = plan.samples[k];
    const int r = triple_relation[s.i];
    const int chain = p.relation_chain[r];
    plan.chain_samples[fill[chain]++] = k;
    std::array<int, 4>& waits = plan.waits[k];
    waits.fill(-1);
    int n = 0;
    for (int e : {triple_head[s.i], triple_tail[s.i], s.j, k}) {
      if (p.last_stamp[e] == stamp) {
        const int before = p.last_sample[e];
        // The chain keeps the order of a relation's own samples.
        if (triple_relation[plan.samples[before].i] != r &&
            std::find(waits.begin(), waits.begin() + n, before) == waits.begin() + n)
          waits[n++] = before;
      } else {
        plan.touched_entities.push_back(e);
      }
      p.last_sample[e] = k;
      p.last_stamp[e] = stamp;
    }
  }
  for (int r : order) p.relation_load[r] = 0;
}

void Train::train_batches_in_parallel() {
  ParallelTraining& p = *parallel_;
  const int batchsize = static_cast<int>(triple_head.size() / run_settings.batches);
  const std::size_t dim = static_cast<std::size_t>(relation_dim);

  p.sum_a.resize(batchsize);
  p.sum_b.resize(batchsize);
  p.violated.resize(batchsize);
  p.residuals.resize(static_cast<std::size_t>(batchsize) * 2 * dim);
  if (p.relation_load.size() != static_cast<std::size_t>(relation_num)) {
    p.relation_load.assign(relation_num, 0);
    p.relation_chain.assign(relation_num, 0);
  }
  if (p.last_stamp.size() != static_cast<std::size_t>(entity_num)) {
    p.last_sample.assign(entity_num, -1);
    p.last_stamp.assign(entity_num, 0);
  }
  if (p.done_size < static_cast<std::size_t>(batchsize)) {
    p.done = std::make_unique<std::atomic<std::uint32_t>[]>(batchsize);
    for (int k = 0; k < batchsize; ++k) p.done[k].store(0, std::memory_order_relaxed);
    p.done_size = batchsize;
  }
  if (p.chains_size < static_cast<std::size_t>(relation_num)) {
    p.claimed = std::make_unique<std::atomic<int>[]>(relation_num);
    p.position.assign(relation_num, 0);
    p.chains_size = relation_num;
  }

  plan_batch(batchsize);
  for (int batch = 0; batch < run_settings.batches; ++batch) {
    std::swap(p.plan, p.next);
    const BatchPlan& plan = p.plan;
    // The next batch's draws, beside this batch's training; none crosses
    // the epoch's end, so the generator stands where one thread leaves it.
    const bool more = batch + 1 < run_settings.batches;
    if (more) p.planner.start([this, batchsize] { plan_batch(batchsize); });
    if (++p.batch_stamp == 0) {
      for (std::size_t k = 0; k < p.done_size; ++k) p.done[k].store(0, std::memory_order_relaxed);
      p.batch_stamp = 1;
    }
    const std::uint32_t stamp = p.batch_stamp;

    // Scores and margin tests, on the current set only.
    p.next_chunk.store(0, std::memory_order_relaxed);
    p.pool.run([&](int worker) {
      ParallelTraining::Scratch& sc = p.scratch[worker];
      take_chunks(p.next_chunk, batchsize, [&](int k) {
        const Sample& s = plan.samples[k];
        const int h = triple_head[s.i];
        const int t = triple_tail[s.i];
        const int r = triple_relation[s.i];
        const int h_b = s.tail_replaced ? h : s.j;
        const int t_b = s.tail_replaced ? s.j : t;
        const double sum1 = score(h, t, r, sc.positive, nullptr, nullptr);
        const double sum2 =
            score(h_b, t_b, r, sc.negative, h_b == h ? &sc.positive : nullptr, t_b == t ? &sc.positive : nullptr);
        p.sum_a[k] = sum1;
        p.sum_b[k] = sum2;
        p.violated[k] = margin + sum1 > sum2;
        if (p.violated[k]) {
          double* out = &p.residuals[static_cast<std::size_t>(k) * 2 * dim];
          std::copy_n(sc.positive.residual.begin(), dim, out);
          std::copy_n(sc.negative.residual.begin(), dim, out + dim);
        }
      });
    });
    // The loss in sample order.
    for (int k = 0; k < batchsize; ++k)
      if (p.violated[k]) epoch_loss = ((margin + p.sum_a[k]) - p.sum_b[k]) + epoch_loss;

    // The steps and constraints, each row's in sample order.
    const int chains = static_cast<int>(plan.chain_start.size()) - 1;
    for (int c = 0; c < chains; ++c) {
      p.claimed[c].store(0, std::memory_order_relaxed);
      p.position[c] = plan.chain_start[c];
    }
    p.chains_left.store(chains, std::memory_order_relaxed);
    auto ready = [&](int k) {
      for (int before : plan.waits[k])
        if (before >= 0 && p.done[before].load(std::memory_order_acquire) != stamp) return false;
      return true;
    };
    p.pool.run([&](int worker) {
      ParallelTraining::Scratch& sc = p.scratch[worker];
      int idle = 0;
      while (p.chains_left.load(std::memory_order_acquire) > 0) {
        bool progressed = false;
        for (int c = 0; c < chains; ++c) {
          // A chain at a time per worker: the claim orders its samples.
          if (p.claimed[c].load(std::memory_order_relaxed) != 0 ||
              p.claimed[c].exchange(1, std::memory_order_acquire) != 0)
            continue;
          int& at = p.position[c];
          const int end = plan.chain_start[c + 1];
          while (at < end && ready(plan.chain_samples[at])) {
            const int k = plan.chain_samples[at];
            const Sample& s = plan.samples[k];
            if (p.violated[k]) {
              const int h = triple_head[s.i];
              const int t = triple_tail[s.i];
              const int r = triple_relation[s.i];
              const double* residual = &p.residuals[static_cast<std::size_t>(k) * 2 * dim];
              step_violation(h, t, r, s.tail_replaced ? h : s.j, s.tail_replaced ? s.j : t, r, residual,
                             residual + dim, sc.factors);
            }
            apply_constraints(s, k);
            p.done[k].store(stamp, std::memory_order_release);
            ++at;
            progressed = true;
          }
          const bool finished = at == end;
          // A finished chain stays claimed, so that no worker looks at it again.
          if (finished)
            p.chains_left.fetch_sub(1, std::memory_order_release);
          else
            p.claimed[c].store(0, std::memory_order_release);
        }
        if (progressed) {
          idle = 0;
        } else if (++idle < 64) {
          __builtin_ia32_pause();
        } else {
          std::this_thread::yield();
        }
      }
    });

    // Copy-back, row by row on every worker.
    p.next_chunk.store(0, std::memory_order_relaxed);
    const int relations = static_cast<int>(plan.touched_relations.size());
    const int rows = relations + static_cast<int>(plan.touched_entities.size());
    p.pool.run([&](int) {
      take_chunks(p.next_chunk, rows, [&](int n) {
        if (n < relations) {
          const int r = plan.touched_relations[n];
          relation2vec.copy_row(relation2vec_work, r);
          A_h.copy_matrix(A_h_work, r);
          A_t.copy_matrix(A_t_work, r);
        } else {
          entity2vec.copy_row(entity2vec_work, plan.touched_entities[n - relations]);
        }
      });
    });

    if (more) p.planner.wait();
  }
}
