#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <utility>

#include "model/train.h"
#include "util/prefetch.h"
#include "util/progress.h"
#include "util/random.h"
#include "util/scratch_row.h"
#include "util/values_ahead.h"

namespace kgsparse {

namespace {
// The fewest samples of a batch per thread that trains it.
constexpr long kSamplesPerThread = 64;
// The same for the default count: below it, on the batches of a
// WordNet-size set (1,125 samples at size 20), 8 threads train faster
// than the default 13, as the sync between batches outweighs the samples.
constexpr long kSamplesPerDefaultThread = 128;
// The same for a partitioned run's bucket, whose batches are P² times
// smaller than the graph's: on batches of 170 samples (the FB15k-237 size
// at 4 partitions) two threads trained 2 to 2.5 times slower than one
// while the machine's cores were busy, and at 800 samples (the Wikidata5M
// shape at a quarter, 8 partitions) four were 15 % faster.
constexpr long kSamplesPerBucketThread = 256;
}  // namespace

// Out of the compiler's reach across functions: a function that only
// prefetches looks free of effects to it, and it would drop the calls.
[[gnu::noipa]] void Train::prefetch_entity_rows(int h, int t, int j) {
  const VectorTable& current = entity2vec;
  const VectorTable& work = entity2vec_work;
  for (int e : {h, t, j}) {
    prefetch(current[e]);
    prefetch_for_write(work[e]);
  }
}

[[gnu::noipa]] void Train::prefetch_sample(const Sample& s) {
  prefetch_entity_rows(s.h, s.t, s.j);
  // The stretches of the sample's relation matrices that its scores read
  // (the current ones) and that its steps and constraints write.
  const int r = s.r;
  const MatrixTable& current_h = A_h;
  const MatrixTable& current_t = A_t;
  for (Side side : {Side::head, Side::tail}) {
    const bool head = side == Side::head;
    const ConstMatrixView current = (head ? current_h : current_t)[r];
    const ConstMatrixView work = std::as_const(head ? A_h_work : A_t_work)[r];
    const SidePattern& pattern = (head ? head_pattern_ : tail_pattern_)[r];
    for (const Span stretch : pattern.columns.matrix_stretches) {
      const std::size_t n = static_cast<std::size_t>(stretch.end - stretch.begin);
      prefetch({current[0] + stretch.begin, n});
      prefetch_for_write({work[0] + stretch.begin, n});
    }
  }
}

int Train::rand_max(int x) {
  const int a = next_random();
  const int b = next_random();
  return product_below(a, b, x);
}

void Train::train_on(const Sample& s) {
  const int h = s.h;
  const int t = s.t;
  const int r = s.r;
  if (s.tail_replaced)
    train_kb(h, t, r, h, s.j, r);
  else
    train_kb(h, t, r, s.j, t, r);
}

void Train::constrain(const Sample& s, int k) {
  touch_sample(s, k);
  apply_constraints(s, k);
}

void Train::touch_sample(const Sample& s, int k) {
  touched_.touch_entity(s.h);
  touched_.touch_entity(s.t);
  touched_.touch_entity(s.j);
  touched_.touch_entity(k);
  touched_.touch_relation(s.r);
}

void Train::apply_constraints(const Sample& s, int k) {
  const int h = s.h;
  const int t = s.t;
  const int r = s.r;
  const int j = s.j;
  norm(relation2vec_work[r]);
  norm(entity2vec_work[h]);
  norm(entity2vec_work[t]);
  norm(entity2vec_work[j]);
  // The batch position k names an entity as well. Its clamp reads and
  // writes that entity alone, so apart from h, t and j it may come first.
  const bool k_apart = k != h && k != t && k != j;
  if (k_apart) norm(entity2vec_work[k]);

  // The squared lengths that the projection constraints below start from,
  // projected together, each side's vectors through its matrix at once:
  // they hold until a constraint runs passes, which change the set.
  ScratchRow rows[6] = {ScratchRow(relation_dim), ScratchRow(relation_dim), ScratchRow(relation_dim),
                        ScratchRow(relation_dim), ScratchRow(relation_dim), ScratchRow(relation_dim)};
  const SidePattern* head_views = &head_pattern_[r];
  const SidePattern* tail_views = &tail_pattern_[r];
  enum { head, tail, j_head, j_tail, k_head, k_tail };
  const double* head_vectors[3] = {entity2vec_work[h].data()};
  const double* tail_vectors[3] = {entity2vec_work[t].data()};
  double* head_out[3] = {rows[head].data()};
  double* tail_out[3] = {rows[tail].data()};
  int on_head = 1;
  int on_tail = 1;
  if (s.tail_replaced) {
    tail_vectors[on_tail] = entity2vec_work[j].data();
    tail_out[on_tail++] = rows[j_tail].data();
  } else {
    head_vectors[on_head] = entity2vec_work[j].data();
    head_out[on_head++] = rows[j_head].data();
  }
  if (k_apart) {
    head_vectors[on_head] = entity2vec_work[k].data();
    head_out[on_head++] = rows[k_head].data();
    tail_vectors[on_tail] = entity2vec_work[k].data();
    tail_out[on_tail++] = rows[k_tail].data();
  }
  project_side(head_vectors, on_head, A_h_work[r], sparse_id_l[r], head_views, relation_dim, head_out);
  project_side(tail_vectors, on_tail, A_t_work[r], sparse_id_r[r], tail_views, relation_dim, tail_out);

  bool as_projected = true;
  auto constrain_projection = [&](int e, bool tail_side, int projected) {
    MatrixView A = tail_side ? A_t_work[r] : A_h_work[r];
    const PatternRows& P = tail_side ? sparse_id_r[r] : sparse_id_l[r];
    const SidePattern* views = tail_side ? tail_views : head_views;
    const bool passes = as_projected && projected >= 0
                            ? norm_from(squared_length(rows[projected].data()), entity2vec_work[e], A, P, views)
                            : norm(entity2vec_work[e], A, P, views);
    as_projected = as_projected && !passes;
  };
  constrain_projection(h, false, head);
  constrain_projection(t, true, tail);
  constrain_projection(j, s.tail_replaced, s.tail_replaced ? j_tail : j_head);
  if (!k_apart) norm(entity2vec_work[k]);
  constrain_projection(k, false, k_apart ? k_head : -1);
  constrain_projection(k, true, k_apart ? k_tail : -1);
}

void Train::copy_back_relation(int r) {
  relation2vec.copy_row(relation2vec_work, r);
  copy_back_matrix(r, Side::head);
  copy_back_matrix(r, Side::tail);
}

// Only listed entries change, and an unlisted one keeps its starting value
// in all three copies: each matrix row goes back from its first listed
// entry to its last, rows whose stretches nearly meet in one copy. The
// transposed copy is read only by the steps by component.
void Train::copy_back_matrix(int r, Side side) {
  const bool head = side == Side::head;
  const ConstMatrixView work = std::as_const(head ? A_h_work : A_t_work)[r];
  const MatrixView current = (head ? A_h : A_t)[r];
  const MatrixView columns = (head ? A_h_columns_ : A_t_columns_)[r];
  const SidePattern& pattern = (head ? head_pattern_ : tail_pattern_)[r];
  for (const Span stretch : pattern.columns.matrix_stretches)
    std::copy(work[0] + stretch.begin, work[0] + stretch.end, current[0] + stretch.begin);
  if (!pattern.mask.step_by_component) return;
  for (int k = 0; k < entity_dim; ++k) {
    const double* from = work[k];
    for (int i = pattern.columns.row_stretches[k].begin; i < pattern.columns.row_stretches[k].end; ++i)
      columns[i][k] = from[i];
  }
}

void Train::copy_back() {
  for (int r : touched_.relations()) copy_back_relation(r);
  for (int e : touched_.entities()) entity2vec.copy_row(entity2vec_work, e);
  touched_.clear();
}

void Train::start_training() {
  start_tables();
  start_pattern_views();
  start_threads(false);
}

void Train::start_next_bucket() {
  start_tables();
  if (head_pattern_.size() != static_cast<std::size_t>(relation_num)) start_pattern_views();
  start_threads(true);
}

void Train::start_tables() {
  relation2vec_work = relation2vec;
  entity2vec_work = entity2vec;
  A_h_work = A_h;
  A_t_work = A_t;
  A_h_columns_.assign_transposed(A_h);
  A_t_columns_.assign_transposed(A_t);
  sampler.start(*this, method, settings.self_negatives);
  touched_.reset(entity_num, relation_num);
}

void Train::start_pattern_views() {
  head_pattern_.clear();
  tail_pattern_.clear();
  for (int r = 0; r < relation_num; ++r) {
    head_pattern_.push_back(side_pattern_of(sparse_id_l[r], relation_dim, entity_dim));
    tail_pattern_.push_back(side_pattern_of(sparse_id_r[r], relation_dim, entity_dim));
  }
}

void Train::start_threads(bool next_bucket) {
  // Threads pay off only for batches of some size: smaller ones train on
  // fewer, and by default (or a bucket's) on fewer still.
  const long batchsize = static_cast<long>(triple_head.size()) / settings.batches;
  const long per_thread = next_bucket            ? kSamplesPerBucketThread
                          : settings.fit_threads ? kSamplesPerDefaultThread
                                                 : kSamplesPerThread;
  const int threads = static_cast<int>(std::min<long>(settings.threads, batchsize / per_thread));
  if (threads <= 1)
    parallel_ = nullptr;
  else if (!next_bucket || parallel_ == nullptr || training_threads() != threads)
    parallel_ = make_parallel_training(threads);
}

void Train::train_epoch(int epoch) {
  epoch_loss = 0;
  if (parallel_ != nullptr)
    train_batches_in_parallel();
  else
    train_batches();
  // The save before, done beside this epoch, has failed or not before
  // this epoch's line.
  saver_->finish_saving();
  std::cout << "epoch:" << epoch << " " << epoch_loss << std::endl;
  if (settings.saves_epoch(epoch))
    saver_->save_epoch(epoch, {relation2vec, entity2vec, A_h, A_t, entity_dim, relation_dim}, settings,
                       training_threads(), training_pool());
}

void Train::train_batches() {
  int batchsize = static_cast<int>(triple_head.size() / settings.batches);
  for (int batch = 0; batch < settings.batches; ++batch) {
    // The draws run ahead of training in two stages, so that the memory a
    // sample needs is fetched while the sample before it trains: the
    // generator values of sample k + 2 and the redraws of sample k + 1 are
    // taken before sample k trains. Training takes nothing from the
    // generator, so the values come in the same order as one sample at a
    // time; no draw crosses the batch's end.
    Sampler::PendingSample pending{};
    ValuesAhead none;
    Sample next{};
    if (batchsize > 0) next = sampler.draw_sample();
    if (batchsize > 1) {
      pending = sampler.start_draw(none);
    }
    for (int k = 0; k < batchsize; ++k) {
      Sample s = next;
      if (k + 1 < batchsize) {
        next = sampler.finish_draw(pending, none);
        prefetch_sample(next);
        prefetch_for_write(entity2vec_work[k + 1]);
      }
      if (k + 2 < batchsize) {
        pending = sampler.start_draw(none);
      }
      train_on(s);
      // The triple of the pending sample has arrived by now: its redraw
      // test's slot is asked for while this sample is constrained.
      if (k + 2 < batchsize) sampler.prefetch_redraw_slot(pending);
      constrain(s, k);
    }
    copy_back();
  }
}

void Train::bfgs() {
  start_training();
  // run.json says what the checkpoint says before training goes on: a stop
  // between the two may have left it behind, or without it.
  if (first_epoch_ > 0) saver_->write_run_record(resumed_, settings, training_threads());
  Progress progress(first_epoch_, settings.epochs, triple_head.size() / settings.batches * settings.batches);
  saver_->save_beside_training(true);
  try {
    for (int epoch = first_epoch_;;) {
      for (; epoch < settings.epochs; ++epoch) {
        train_epoch(epoch);
        progress.epoch_done(epoch, epoch_loss);
      }
      saver_->finish_saving();
      const int more = settings.pause_fd >= 0 ? more_epochs_after(epoch - 1) : 0;
      if (more == 0) break;
      continue_to(more);
      progress.extend(more);
    }
  } catch (...) {
    saver_->save_beside_training(false);
    throw;
  }
  saver_->save_beside_training(false);
  progress.finish(settings.output_dir.empty() ? "the working folder" : settings.output_dir, training_threads());
}

}  // namespace kgsparse
