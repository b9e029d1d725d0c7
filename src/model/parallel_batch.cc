// A batch on several threads, with the values of one thread. Within a batch
// the scores, the margin tests and the gradient factors read only the
// current set, which changes at the batch's end; the draws read no
// parameter at all. So the draws of the next batch run on a thread of their
// own, in the generator's order, and the scores run on every worker in any
// order. What writes the working copies (the steps and the constraints) is
// scheduled so that every row and matrix takes its writes in sample order:
// a relation's samples all run on the worker that owns the relation, and a
// sample waits for the last earlier sample of another worker that shares
// one of its entities (its head, tail, replacing entity or the entity of
// its batch position). Writes to different rows commute, so every row ends
// with the bits of the samples taken one at a time.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <numeric>
#include <vector>

#include "model/run_settings.h"
#include "model/train.h"
#include "util/worker_pool.h"

struct Train::ParallelTraining {
  explicit ParallelTraining(int threads) : pool(threads), scratch(threads) {}

  struct Scratch {
    Projections positive;
    Projections negative;
    std::vector<double> factors;
  };

  WorkerPool pool;
  BackgroundTask drawer;
  std::vector<Scratch> scratch;  // per worker
  std::vector<Sample> samples;   // the batch being trained
  std::vector<Sample> next;      // the batch being drawn

  // The scores of the batch, per sample.
  std::vector<double> sum_a;
  std::vector<double> sum_b;
  std::vector<char> violated;
  std::vector<double> residuals;  // 2 * relation_dim per sample: training triple, then corrupted

  // The schedule of the batch's writes.
  std::vector<int> relation_load;   // samples per relation in this batch
  std::vector<int> relation_owner;  // worker per relation
  std::vector<int> loaded;          // relations with samples in this batch
  std::vector<std::vector<int>> owned;  // per worker: its samples, in order
  std::vector<std::array<int, 4>> waits;  // per sample: samples of other workers to wait for, -1 for none
  std::vector<int> last_sample;           // per entity: the last sample of this batch that wrote it
  std::vector<std::uint32_t> last_stamp;  // per entity: the batch that last_sample belongs to
  std::unique_ptr<std::atomic<std::uint32_t>[]> done;
  std::size_t done_size = 0;
  std::uint32_t stamp = 0;  // the current batch's number, never 0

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

void Train::train_batches_in_parallel() {
  ParallelTraining& p = *parallel_;
  const int batchsize = static_cast<int>(triple_head.size() / run_settings.batches);
  const int threads = p.pool.size();
  const std::size_t dim = static_cast<std::size_t>(relation_dim);
  auto draw_into = [this, batchsize](std::vector<Sample>& out) {
    out.resize(batchsize);
    for (Sample& s : out) s = draw_sample();
  };

  p.sum_a.resize(batchsize);
  p.sum_b.resize(batchsize);
  p.violated.resize(batchsize);
  p.residuals.resize(static_cast<std::size_t>(batchsize) * 2 * dim);
  p.waits.resize(batchsize);
  p.owned.resize(threads);
  p.relation_load.assign(relation_num, 0);
  p.relation_owner.assign(relation_num, 0);
  if (p.last_stamp.size() != static_cast<std::size_t>(entity_num)) {
    p.last_sample.assign(entity_num, -1);
    p.last_stamp.assign(entity_num, 0);
  }
  if (p.done_size < static_cast<std::size_t>(batchsize)) {
    p.done = std::make_unique<std::atomic<std::uint32_t>[]>(batchsize);
    for (int k = 0; k < batchsize; ++k) p.done[k].store(0, std::memory_order_relaxed);
    p.done_size = batchsize;
  }

  draw_into(p.samples);
  for (int batch = 0; batch < run_settings.batches; ++batch) {
    // The next batch's draws, beside this batch's training; none crosses
    // the epoch's end, so the generator stands where one thread leaves it.
    const bool more = batch + 1 < run_settings.batches;
    if (more) p.drawer.start([&] { draw_into(p.next); });
    if (++p.stamp == 0) {
      for (std::size_t k = 0; k < p.done_size; ++k) p.done[k].store(0, std::memory_order_relaxed);
      std::fill(p.last_stamp.begin(), p.last_stamp.end(), 0);
      p.stamp = 1;
    }
    const std::uint32_t stamp = p.stamp;

    // Scores and margin tests, on the current set only.
    p.next_chunk.store(0, std::memory_order_relaxed);
    p.pool.run([&](int worker) {
      ParallelTraining::Scratch& sc = p.scratch[worker];
      take_chunks(p.next_chunk, batchsize, [&](int k) {
        const Sample& s = p.samples[k];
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

    // The loss in sample order; the schedule of the writes.
    for (int k = 0; k < batchsize; ++k)
      if (p.violated[k]) epoch_loss = ((margin + p.sum_a[k]) - p.sum_b[k]) + epoch_loss;
    p.loaded.clear();
    for (int k = 0; k < batchsize; ++k) {
      const int r = triple_relation[p.samples[k].i];
      if (p.relation_load[r]++ == 0) p.loaded.push_back(r);
    }
    // The largest relations first, each to the least loaded worker.
    std::sort(p.loaded.begin(), p.loaded.end(), [&](int a, int b) {
      return p.relation_load[a] != p.relation_load[b] ? p.relation_load[a] > p.relation_load[b] : a < b;
    });
    std::vector<long> load(threads, 0);
    for (int r : p.loaded) {
      const int w = static_cast<int>(std::min_element(load.begin(), load.end()) - load.begin());
      p.relation_owner[r] = w;
      load[w] += p.relation_load[r];
    }
    for (std::vector<int>& list : p.owned) list.clear();
    for (int k = 0; k < batchsize; ++k) {
      const Sample& s = p.samples[k];
      const int owner = p.relation_owner[triple_relation[s.i]];
      std::array<int, 4>& waits = p.waits[k];
      waits.fill(-1);
      int n = 0;
      for (int e : {triple_head[s.i], triple_tail[s.i], s.j, k}) {
        if (p.last_stamp[e] == stamp) {
          const int before = p.last_sample[e];
          const int their_owner = p.relation_owner[triple_relation[p.samples[before].i]];
          if (their_owner != owner && std::find(waits.begin(), waits.begin() + n, before) == waits.begin() + n)
            waits[n++] = before;
        }
        p.last_sample[e] = k;
        p.last_stamp[e] = stamp;
      }
      p.owned[owner].push_back(k);
      touch_sample(s, k);
    }
    for (int r : p.loaded) p.relation_load[r] = 0;

    // The steps and constraints, each row's in sample order.
    p.pool.run([&](int worker) {
      ParallelTraining::Scratch& sc = p.scratch[worker];
      for (int k : p.owned[worker]) {
        for (int before : p.waits[k])
          if (before >= 0) wait_for(p.done[before], stamp);
        const Sample& s = p.samples[k];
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
      }
    });

    // Copy-back, row by row on every worker.
    p.next_chunk.store(0, std::memory_order_relaxed);
    const int relations = static_cast<int>(touched_relations_.size());
    const int rows = relations + static_cast<int>(touched_entities_.size());
    p.pool.run([&](int) {
      take_chunks(p.next_chunk, rows, [&](int n) {
        if (n < relations) {
          const int r = touched_relations_[n];
          relation2vec.copy_row(relation2vec_work, r);
          A_h.copy_matrix(A_h_work, r);
          A_t.copy_matrix(A_t_work, r);
        } else {
          entity2vec.copy_row(entity2vec_work, touched_entities_[n - relations]);
        }
      });
    });
    for (int r : touched_relations_) relation_touched_[r] = 0;
    for (int e : touched_entities_) entity_touched_[e] = 0;
    touched_relations_.clear();
    touched_entities_.clear();

    if (more) {
      p.drawer.wait();
      std::swap(p.samples, p.next);
    }
  }
}
