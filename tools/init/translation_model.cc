#include "init/translation_model.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/relation_stats.h"
#include "init/symmetric_relations.h"
#include "model/own_entity_negatives.h"
#include "model/table_text.h"
#include "util/atomic_file.h"
#include "util/cores.h"
#include "util/progress_line.h"
#include "util/random.h"
#include "util/value_writer.h"
#include "util/values_ahead.h"
#include "util/vector_math.h"

namespace kgsparse {

namespace {

constexpr int kTries = 1000;

}  // namespace

TranslationModel::TranslationModel(int entities, int relations, const std::vector<IdTriple>& train,
                                   const InitOptions& options)
    : entity(entities, options.size),
      relation(relations, options.size),
      options_(options),
      l1_(options.distance == "l1"),
      train_(train) {
  seed_generator(options.seed);
  double bound = 6.0 / std::sqrt(static_cast<double>(options.size));
  for (VectorTable* table : {&relation, &entity})
    for (int e = 0; e < table->size(); ++e) {
      for (double& x : (*table)[e]) x = rand(-bound, bound);
      clamp_to_unit_ball((*table)[e]);
    }
  if (options.norm == "sphere")
    for (int e = 0; e < entity.size(); ++e) constrain_entity(e);
  if (options.optimizer == "adagrad") {
    entity_squares_ = VectorTable(entities, options.size);
    relation_squares_ = VectorTable(relations, options.size);
  }
  std::vector<RelationStats> stats = relation_stats(train, relations);
  for (const RelationStats& s : stats) {
    double tph = s.tails_per_head(), hpt = s.heads_per_tail();
    tail_side_.push_back(options.method == "unif" || tph + hpt == 0 ? 0.5 : hpt / (tph + hpt));
  }
  std::vector<std::array<int, 3>> known;
  known.reserve(train.size());
  for (const IdTriple& t : train) known.push_back({t.head, t.relation, t.tail});
  known_.build(known);
  reflected_ = options.symmetric > 0 ? symmetric_relations(train, relations, options.symmetric)
                                     : std::vector<char>(relations, 0);
  blocks_per_epoch_ = static_cast<long>((samples_per_epoch() + kBlock - 1) / kBlock);
}

// Into the unit ball, or onto the unit sphere (a zero vector stays).
void TranslationModel::constrain_entity(int e) {
  std::span<double> v = entity[e];
  if (options_.norm != "sphere") {
    clamp_to_unit_ball(v);
    return;
  }
  const double length = vec_len(v);
  if (length > 0.0)
    for (double& x : v) x = x / length;
}

int TranslationModel::draw(int value, int n) const {
  return static_cast<int>(rand_from(value, 0.0, static_cast<double>(n)));
}

bool TranslationModel::known(int head, int relation, int tail) const { return known_.contains(head, relation, tail); }

double TranslationModel::distance(int head, int rel, int tail) const {
  std::span<const double> h = entity[head], r = relation[rel], t = entity[tail];
  const double sign = reflected_[rel] ? -1.0 : 1.0;  // a reflection: h + r + t
  double sum = 0.0;
  for (std::size_t i = 0; i < h.size(); ++i) {
    double d = h[i] + r[i] - sign * t[i];
    sum += l1_ ? std::fabs(d) : d * d;
  }
  return sum;
}

// Moves the triple's distance down (direction -1) or up (+1).
void TranslationModel::step(int head, int rel, int tail, double direction) {
  std::span<double> h = entity[head], r = relation[rel], t = entity[tail];
  const double sign = reflected_[rel] ? -1.0 : 1.0;
  if (options_.optimizer == "adagrad") {
    std::span<double> sh = entity_squares_[head], sr = relation_squares_[rel], st = entity_squares_[tail];
    for (std::size_t i = 0; i < h.size(); ++i) {
      double d = h[i] + r[i] - sign * t[i];
      double g = l1_ ? (d > 0 ? 1.0 : -1.0) : 2 * d;
      double g2 = g * g;
      sh[i] += g2;
      sr[i] += g2;
      st[i] += g2;
      double change = direction * options_.rate * g;
      h[i] += change / std::sqrt(sh[i]);
      r[i] += change / std::sqrt(sr[i]);
      t[i] -= sign * change / std::sqrt(st[i]);
    }
    return;
  }
  for (std::size_t i = 0; i < h.size(); ++i) {
    double d = h[i] + r[i] - sign * t[i];
    double g = l1_ ? (d > 0 ? 1.0 : -1.0) : 2 * d;
    double change = direction * options_.rate * g;
    h[i] += change;
    r[i] += change;
    t[i] -= sign * change;
  }
}

// A sample takes three generator values, the triple's, the side's and the
// entity's, and one more for each redraw; another negative of the same
// triple takes no triple's value.
TranslationModel::Draw TranslationModel::draw_sample(ValuesAhead& values, bool new_triple) {
  const int entities = entity.size();
  if (new_triple) last_triple_ = draw(values.take(), static_cast<int>(train_.size()));
  const int n = last_triple_;
  const IdTriple& p = train_[n];
  bool tail = rand_from(values.take(), 0.0, 1.0) < tail_side_[p.relation];
  int j = draw(values.take(), entities);
  const int first_j = j;
  // A side whose known entities are nearly all entities would redraw for
  // long: such a sample is skipped after kTries draws.
  int tries = 1;
  while (tries < kTries && (tail ? known(p.head, p.relation, j) : known(j, p.relation, p.tail))) {
    j = draw(values.take(), entities);
    ++tries;
  }
  const bool skipped = tail ? known(p.head, p.relation, j) : known(j, p.relation, p.tail);
  // The own entity after the draws, which stay those of the plain sampler.
  if (!skipped && takes_own_entity(options_.self_negatives, n, first_j, tail)) {
    const int own = tail ? p.head : p.tail;
    if (!(tail ? known(p.head, p.relation, own) : known(own, p.relation, p.tail))) j = own;
  }
  return {n, j, tail, skipped};
}

double TranslationModel::train_sample(const Draw& d) {
  if (d.skipped) return 0.0;
  const IdTriple& p = train_[d.triple];
  const int j = d.j;
  int h2 = d.tail ? p.head : j, t2 = d.tail ? j : p.tail;
  double positive = distance(p.head, p.relation, p.tail);
  double negative = distance(h2, p.relation, t2);
  double term = 0.0;
  if (positive + options_.margin > negative) {
    term = positive + options_.margin - negative;
    step(p.head, p.relation, p.tail, -1.0);
    step(h2, p.relation, t2, 1.0);
  }
  for (int e : {p.head, p.tail, j}) constrain_entity(e);
  clamp_to_unit_ball(relation[p.relation]);
  return term;
}

double TranslationModel::train_epoch() {
  double loss = 0.0;
  for (long block = 0; block < blocks_per_epoch_; ++block) {
    draw_block(block);
    for (const Draw& d : blocks_[block % kSlots].draws) {
      const double term = train_sample(d);
      if (term != 0.0) loss += term;
    }
  }
  return loss;
}

// Draws block `block` of the run into its slot, in the generator's order.
// The values of the samples to come are taken ahead, never more than the
// block's samples still to draw take without a redraw, so the generator
// ends where one draw at a time would leave it. Guessing that no redraw
// comes in between, the drawer asks for the triple of a sample some way
// ahead, and nearer ahead, once that triple has arrived, for the slot of
// its redraw test; a redraw only makes the guesses after it miss.
void TranslationModel::draw_block(long block) {
  constexpr std::size_t kValuesPerSample = 3;
  constexpr std::size_t kTripleAhead = 12;
  constexpr std::size_t kSlotAhead = 6;
  static_assert((kTripleAhead + 1) * kValuesPerSample <= ValuesAhead::kCapacity);
  Block& b = blocks_[block % kSlots];
  const std::size_t first = static_cast<std::size_t>(block % blocks_per_epoch_) * kBlock;
  b.draws.resize(std::min(kBlock, samples_per_epoch() - first));
  const int triples = static_cast<int>(train_.size());
  const int entities = entity.size();
  ValuesAhead values;
  if (options_.negatives > 1) {
    // Samples of two and three values: one at a time, without guesses.
    const std::size_t negatives = static_cast<std::size_t>(options_.negatives);
    for (std::size_t n = 0; n < b.draws.size(); ++n) {
      const bool new_triple = (first + n) % negatives == 0;
      values.fill_to(new_triple ? 3 : 2);
      b.draws[n] = draw_sample(values, new_triple);
    }
    return;
  }
  for (std::size_t n = 0; n < b.draws.size(); ++n) {
    const std::size_t left = b.draws.size() - n;
    values.fill_to(std::min(left, kTripleAhead + 1) * kValuesPerSample);
    if (kTripleAhead < left) __builtin_prefetch(&train_[draw(values.peek(kTripleAhead * kValuesPerSample), triples)]);
    if (kSlotAhead < left) {
      const std::size_t at = kSlotAhead * kValuesPerSample;
      const IdTriple& p = train_[draw(values.peek(at), triples)];
      const int j = draw(values.peek(at + 2), entities);
      if (rand_from(values.peek(at + 1), 0.0, 1.0) < tail_side_[p.relation])
        known_.prefetch(p.head, p.relation, j);
      else
        known_.prefetch(j, p.relation, p.tail);
    }
    b.draws[n] = draw_sample(values, true);
  }
}

// Plans the drawn block `block`: its samples as chains by relation, with
// the entities they change as the objects.
void TranslationModel::plan_block(long block) {
  Block& b = blocks_[block % kSlots];
  const int count = static_cast<int>(b.draws.size());
  b.schedule.plan(
      count, relation.size(), entity.size(), [&](int k) { return train_[b.draws[k].triple].relation; },
      [&](int k) {
        const Draw& d = b.draws[k];
        const IdTriple& p = train_[d.triple];
        return d.skipped ? std::array<int, 4>{-1, -1, -1, -1} : std::array<int, 4>{p.head, p.tail, d.j, -1};
      });
  b.schedule.arm(pool_->size(), false);
  b.terms.assign(count, 0.0);
}

// The epochs as one stream of blocks: while the workers train a block, the
// next is planned and the one after it drawn, each on a thread of its own,
// across the end of an epoch too. Training draws nothing, so the generator
// takes its values in the order of one thread; no draw goes past the run's
// last sample.
void TranslationModel::train_in_parallel(int epochs, const std::function<void(int, double)>& epoch_done) {
  WorkerPool pool(training_threads());
  const int spin = pool.size() + 2 <= available_cores() ? 2000 : 0;
  BackgroundTask drawer(spin);
  BackgroundTask planner(spin);
  pool_ = &pool;
  const long blocks = blocks_per_epoch_ * epochs;
  if (blocks > 0) draw_block(0);
  if (blocks > 1) drawer.start([this] { draw_block(1); });
  if (blocks > 0) plan_block(0);
  double loss = 0.0;
  int epoch = 0;
  for (long block = 0; block < blocks; ++block) {
    const bool more = block + 1 < blocks;
    if (more) drawer.wait();
    if (block + 2 < blocks) drawer.start([this, block] { draw_block(block + 2); });
    if (more) planner.start([this, block] { plan_block(block + 1); });
    Block& b = blocks_[block % kSlots];
    b.schedule.run(pool, [&](int, int k) { b.terms[k] = train_sample(b.draws[k]); });
    for (double term : b.terms)
      if (term != 0.0) loss += term;
    if (more) planner.wait();
    if ((block + 1) % blocks_per_epoch_ == 0) {
      epoch_done(epoch++, loss);
      loss = 0.0;
    }
  }
  for (; epoch < epochs; ++epoch) epoch_done(epoch, 0.0);  // no triples
  pool_ = nullptr;
}

int TranslationModel::training_threads() const {
  const std::size_t block = std::min(kBlock, samples_per_epoch());
  return static_cast<int>(std::max<std::size_t>(1, std::min<std::size_t>(options_.threads, block / 64)));
}

double TranslationModel::train(int epochs) {
  FILE* const line = progress_stream();
  auto start = std::chrono::steady_clock::now();
  double loss = 0;
  auto epoch_done = [&](int e, double epoch_loss) {
    loss = epoch_loss;
    if (line == nullptr) return;
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(line, "\r\033[Kkgsparse-init: epoch %d of %d  loss %g  %.0f samples/s  left %.0f s", e + 1, epochs,
                 loss, (e + 1) * samples_per_epoch() / t, t / (e + 1) * (epochs - e - 1));
    std::fflush(line);
  };
  if (training_threads() > 1)
    train_in_parallel(epochs, epoch_done);
  else
    for (int e = 0; e < epochs; ++e) epoch_done(e, train_epoch());
  if (line != nullptr && epochs > 0) std::fputc('\n', line);
  return loss;
}

void write_vectors(AtomicFile& out, const VectorTable& table) {
  {
    ValueWriter writer(out.get());
    write_vector_rows(writer, table, table.size(), table.dim());
  }
  out.close();
}

}  // namespace kgsparse
