#include "init/translation_model.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/relation_stats.h"
#include "init/hard_negatives.h"
#include "init/symmetric_relations.h"
#include "init/translation_kernels.h"
#include "model/own_entity_negatives.h"
#include "model/table_text.h"
#include "util/atomic_file.h"
#include "util/cores.h"
#include "util/prefetch.h"
#include "util/progress_line.h"
#include "util/random.h"
#include "util/value_writer.h"
#include "util/vector_math.h"

namespace kgsparse {

namespace {

constexpr int kTries = 1000;

// rand_from(value, 0.0, max), the same operations written here so that the
// drawer's many calls inline.
inline double scaled(int value, double max) {
  const double d = max - 0.0;
  const double c = static_cast<double>(value);
  return (c * d) / 2147483648.0 + 0.0;
}

}  // namespace

TranslationModel::TranslationModel(int entities, int relations, const std::vector<IdTriple>& train,
                                   const InitOptions& options)
    : entity(entities, options.size),
      relation(relations, options.size),
      options_(options),
      l1_(options.distance == "l1"),
      sphere_(options.norm == "sphere"),
      step_rule_{options.rate, options.distance == "l1", options.optimizer == "adagrad"},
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
  filter_.reserve(train.size());
  for (const IdTriple& t : train) filter_.insert(t.head, t.relation, t.tail);
  reflected_ = options.symmetric > 0 ? symmetric_relations(train, relations, options.symmetric)
                                     : std::vector<char>(relations, 0);
  blocks_per_epoch_ = static_cast<long>((samples_per_epoch() + kBlock - 1) / kBlock);
}

// Into the unit ball, or onto the unit sphere (a zero vector stays).
void TranslationModel::constrain_entity(int e) { constrain_row(entity[e].data(), vec_len(entity[e])); }

// A length of exactly 1 leaves every component as it is.
void TranslationModel::constrain_row(double* v, double length) {
  if (sphere_ ? length > 0.0 && length != 1.0 : length > 1.0) divide_row(v, entity.dim(), length);
}

// The rows of a sample that are seldom in the cache: the replacing
// entity's, with its AdaGrad sums, which the sample writes.
void TranslationModel::prefetch_rows(const Draw& d) const {
  if (d.skipped || options_.hard_negatives > 1) return;
  prefetch_for_write(entity[d.j]);
  if (entity_squares_.size() > 0) prefetch_for_write(entity_squares_[d.j]);
}

int TranslationModel::draw(int value, int n) const {
  return static_cast<int>(scaled(value, static_cast<double>(n)));
}

bool TranslationModel::known(int head, int relation, int tail) const {
  return filter_.may_contain(head, relation, tail) && known_.contains(head, relation, tail);
}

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

// A sample takes three generator values, the triple's, the side's and the
// entity's, and one more for each redraw; another negative of the same
// triple takes no triple's value.
void TranslationModel::draw_sample(GeneratorStream& values, bool new_triple, Draw& out) {
  const int entities = entity.size();
  if (values_to_come_ > 0) {
    // After a redraw, the values made ahead reach one further.
    values.allow(values_to_come_);
    values_to_come_ -= new_triple ? 3 : 2;
  }
  if (new_triple) last_triple_ = draw(values.take(), static_cast<int>(train_.size()));
  const int n = last_triple_;
  const IdTriple& p = train_[n];
  bool tail = scaled(values.take(), 1.0) < tail_side_[p.relation];
  int j = draw(values.take(), entities);
  const int first_j = j;
  // A side whose known entities are nearly all entities would redraw for
  // long: such a sample is skipped after kTries draws.
  auto known_j = [&] { return tail ? known(p.head, p.relation, j) : known(j, p.relation, p.tail); };
  bool skipped = known_j();
  for (int tries = 1; tries < kTries && skipped; ++tries) {
    j = draw(values.take(), entities);
    skipped = known_j();
  }
  // The own entity after the draws, which stay those of the plain sampler.
  if (!skipped && takes_own_entity(options_.self_negatives, n, first_j, tail)) {
    const int own = tail ? p.head : p.tail;
    if (!(tail ? known(p.head, p.relation, own) : known(own, p.relation, p.tail))) j = own;
  }
  out.triple = n;
  out.j = j;
  out.tail = tail;
  out.skipped = skipped;
}

TripleRows TranslationModel::rows(VectorTable& entities, VectorTable& relations, int head, int rel, int tail) {
  if (entities.size() == 0) return {nullptr, nullptr, nullptr};  // no AdaGrad sums
  return {entities[head].data(), relations[rel].data(), entities[tail].data()};
}

// Candidates that make a training triple are passed over, as the drawn one
// was redrawn; the drawn entity wins a tie, and so does the own entity that
// an own-entity negative put in its place.
int TranslationModel::replacing_entity(const Draw& d) const {
  const IdTriple& p = train_[d.triple];
  if (options_.hard_negatives <= 1 || d.j == (d.tail ? p.head : p.tail)) return d.j;
  int best = d.j;
  double nearest = d.tail ? distance(p.head, p.relation, d.j) : distance(d.j, p.relation, p.tail);
  for (int k = 1; k < options_.hard_negatives; ++k) {
    const int c = hard_candidate(d.triple, d.j, k, entity.size());
    if (d.tail ? known(p.head, p.relation, c) : known(c, p.relation, p.tail)) continue;
    const double near = d.tail ? distance(p.head, p.relation, c) : distance(c, p.relation, p.tail);
    if (near < nearest) nearest = near, best = c;
  }
  return best;
}

double TranslationModel::train_sample(const Draw& d) {
  if (d.skipped) return 0.0;
  const IdTriple& p = train_[d.triple];
  const int j = replacing_entity(d);
  int h2 = d.tail ? p.head : j, t2 = d.tail ? j : p.tail;
  const TripleRows positive = rows(entity, relation, p.head, p.relation, p.tail);
  const TripleRows negative = rows(entity, relation, h2, p.relation, t2);
  double* const other = entity[j].data();
  const MeasuredRows measured{positive.head, positive.tail, other, positive.relation};
  const int size = entity.dim();
  const double sign = reflected_[p.relation] ? -1.0 : 1.0;  // a reflection: h + r + t
  SampleSums sums = sample_distances(positive, negative, measured, size, sign, l1_);
  double term = 0.0;
  if (sums.positive + options_.margin > sums.negative) {
    term = sums.positive + options_.margin - sums.negative;
    sums.squares = step_pair(positive, rows(entity_squares_, relation_squares_, p.head, p.relation, p.tail), negative,
                             rows(entity_squares_, relation_squares_, h2, p.relation, t2), measured, size, sign,
                             step_rule_);
  }
  if (p.head != p.tail && j != p.head && j != p.tail) {
    // Four different rows: each constraint reads the length summed above.
    double* const constrained[] = {positive.head, positive.tail, other};
    for (int k = 0; k < 3; ++k) constrain_row(constrained[k], std::sqrt(sums.squares[k]));
    const double length = std::sqrt(sums.squares[3]);
    if (length > 1.0) divide_row(positive.relation, size, length);
  } else {
    // An entity met twice is constrained twice, the second time after the first.
    for (int e : {p.head, p.tail, j}) constrain_entity(e);
    clamp_to_unit_ball(relation[p.relation]);
  }
  return term;
}

double TranslationModel::train_epoch() {
  double loss = 0.0;
  for (long block = 0; block < blocks_per_epoch_; ++block) {
    draw_block(block);
    const std::vector<Draw>& draws = blocks_[block % kSlots].draws;
    for (std::size_t n = 0; n < draws.size(); ++n) {
      if (n + kRowsAhead < draws.size()) prefetch_rows(draws[n + kRowsAhead]);
      const double term = train_sample(draws[n]);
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
  constexpr std::size_t kTripleAhead = 24;
  constexpr std::size_t kSlotAhead = 12;
  static_assert((kTripleAhead + 1) * kValuesPerSample <= GeneratorStream::kHeldAhead);
  Block& b = blocks_[block % kSlots];
  const std::size_t first = static_cast<std::size_t>(block % blocks_per_epoch_) * kBlock;
  b.draws.resize(std::min(kBlock, samples_per_epoch() - first));
  const int triples = static_cast<int>(train_.size());
  const int entities = entity.size();
  GeneratorStream& values = values_;
  values_to_come_ = block < run_blocks_ ? values_left(block) : 0;
  if (options_.negatives > 1) {
    draw_negatives(b.draws, first, values);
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
      if (scaled(values.peek(at + 1), 1.0) < tail_side_[p.relation])
        filter_.prefetch(p.head, p.relation, j);
      else
        filter_.prefetch(j, p.relation, p.tail);
    }
    draw_sample(values, true, b.draws[n]);
  }
}

// The same for several negatives per triple: a sample takes three values
// when it draws its triple and two when it is another negative of the
// triple before. Guessing that no redraw comes in between, the drawer asks
// for the triple that the sample kTripleAhead on draws, if it draws one,
// and for the redraw test's slot of the sample kSlotAhead on.
void TranslationModel::draw_negatives(std::vector<Draw>& draws, std::size_t first, GeneratorStream& values) {
  constexpr std::size_t kTripleAhead = 24;
  constexpr std::size_t kSlotAhead = 12;
  static_assert(3 * (kTripleAhead + 1) <= GeneratorStream::kHeldAhead);
  const std::size_t negatives = static_cast<std::size_t>(options_.negatives), count = draws.size();
  const int triples = static_cast<int>(train_.size());
  const int entities = entity.size();
  auto next = [negatives](std::size_t phase) { return phase + 1 == negatives ? 0 : phase + 1; };
  auto takes = [](std::size_t phase) -> std::size_t { return phase == 0 ? 3 : 2; };
  // The phases (0: the sample draws its triple) of samples n, n +
  // kSlotAhead and n + kTripleAhead, and where the values of the last two
  // start among those held.
  std::size_t phase = first % negatives, slot_phase = (first + kSlotAhead) % negatives,
              triple_phase = (first + kTripleAhead) % negatives;
  std::size_t slot_at = 0, triple_at = 0;
  for (std::size_t k = 0, p = phase; k < kTripleAhead; ++k, p = next(p)) {
    if (k < kSlotAhead) slot_at += takes(p);
    triple_at += takes(p);
  }
  for (std::size_t n = 0; n < count; ++n) {
    if (n + kTripleAhead < count) {
      values.fill_to(triple_at + takes(triple_phase));
      if (triple_phase == 0) __builtin_prefetch(&train_[draw(values.peek(triple_at), triples)]);
    }
    if (n + kSlotAhead < count) {
      values.fill_to(slot_at + takes(slot_phase));
      // The slot's sample draws its triple, or the sample that does is
      // still to come, or it has been drawn.
      std::size_t side_at = slot_at;
      int triple = last_triple_;
      if (slot_phase == 0)
        triple = draw(values.peek(side_at++), triples);
      else if (slot_phase <= kSlotAhead)
        triple = draw(values.peek(slot_at - 2 * slot_phase - 1), triples);
      const IdTriple& t = train_[triple];
      const int j = draw(values.peek(side_at + 1), entities);
      if (scaled(values.peek(side_at), 1.0) < tail_side_[t.relation])
        filter_.prefetch(t.head, t.relation, j);
      else
        filter_.prefetch(j, t.relation, t.tail);
    }
    draw_sample(values, phase == 0, draws[n]);
    slot_at = slot_at - takes(phase) + takes(slot_phase);
    triple_at = triple_at - takes(phase) + takes(triple_phase);
    phase = next(phase);
    slot_phase = next(slot_phase);
    triple_phase = next(triple_phase);
  }
}

// Every sample takes two values at least, and one more when it draws its
// triple: the epoch's first of every negatives samples.
std::uint64_t TranslationModel::values_left(long block) const {
  const std::uint64_t negatives = static_cast<std::uint64_t>(options_.negatives), samples = samples_per_epoch();
  const std::uint64_t first = static_cast<std::uint64_t>(block % blocks_per_epoch_) * kBlock;
  const std::uint64_t later_epochs = static_cast<std::uint64_t>(run_blocks_ / blocks_per_epoch_ - block / blocks_per_epoch_ - 1);
  const std::uint64_t this_epoch = 2 * (samples - first) + samples / negatives - (first + negatives - 1) / negatives;
  return later_epochs * (2 * samples + samples / negatives) + this_epoch;
}

// Plans the drawn block `block`: the negatives of each drawn triple as one
// task, in chains by relation, with the entities they change as the
// objects.
void TranslationModel::plan_block(long block) {
  Block& b = blocks_[block % kSlots];
  const int count = static_cast<int>(b.draws.size());
  const std::size_t negatives = static_cast<std::size_t>(options_.negatives);
  const std::size_t first = static_cast<std::size_t>(block % blocks_per_epoch_) * kBlock;
  b.group_first.clear();
  for (int n = 0; n < count; ++n)
    if (n == 0 || (first + n) % negatives == 0) b.group_first.push_back(n);
  b.group_first.push_back(count);
  const int groups = static_cast<int>(b.group_first.size()) - 1;
  b.schedule.plan(
      groups, relation.size(), entity.size(),
      [&](int g) { return train_[b.draws[b.group_first[g]].triple].relation; },
      [&](int g, auto touch) {
        // The group's samples share the triple, whose entities count once.
        bool trained = false;
        for (int n = b.group_first[g]; n < b.group_first[g + 1]; ++n) {
          const Draw& d = b.draws[n];
          if (d.skipped) continue;
          if (!trained) {
            const IdTriple& p = train_[d.triple];
            touch(p.head);
            touch(p.tail);
            trained = true;
          }
          touch(d.j);
        }
      });
  b.terms.assign(count, 0.0);
}

// Trains group g of block b; asks for the rows of the samples kRowsAhead
// on, into the chain's next group (next, or -1).
void TranslationModel::train_group(Block& b, int g, int next) {
  const int first = b.group_first[g], end = b.group_first[g + 1];
  for (int n = first; n < first + static_cast<int>(kRowsAhead) && n < end; ++n) prefetch_rows(b.draws[n]);
  for (int n = first; n < end; ++n) {
    const int ahead = n + static_cast<int>(kRowsAhead);
    if (ahead < end)
      prefetch_rows(b.draws[ahead]);
    else if (next >= 0 && b.group_first[next] + (ahead - end) < b.group_first[next + 1])
      prefetch_rows(b.draws[b.group_first[next] + (ahead - end)]);
    b.terms[n] = train_sample(b.draws[n]);
  }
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
  run_blocks_ = blocks;
  values_.make_ahead();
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
    b.schedule.run(pool, [&](int g, int next) { train_group(b, g, next); });
    for (double term : b.terms)
      if (term != 0.0) loss += term;
    if (more) planner.wait();
    if ((block + 1) % blocks_per_epoch_ == 0) {
      epoch_done(epoch++, loss);
      loss = 0.0;
    }
  }
  for (; epoch < epochs; ++epoch) epoch_done(epoch, 0.0);  // no triples
  values_.stop();
  run_blocks_ = 0;
  pool_ = nullptr;
}

int TranslationModel::training_threads() const {
  if (options_.hard_negatives > 1) return 1;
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
