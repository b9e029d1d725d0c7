/*
 * Pre-trains entity and relation vectors so that head plus relation comes near the tail for
 * training triples and stays away from it for corrupted ones. The constructor seeds the generator,
 * fills the tables and derives the per-relation settings; train then calls train_sample, which
 * draws a corruption, steps both triples and constrains the rows involved. Steps write straight
 * into the tables, so a sample sees the results of earlier ones, and the order of the random draws
 * is part of the outcome.
 */
#include "reference/reference_translation.h"

#include <cmath>

#include "common/relation_stats.h"
#include "init/hard_negatives.h"
#include "init/symmetric_relations.h"
#include "model/own_entity_negatives.h"
#include "util/random.h"

using namespace kgsparse;

namespace reference {

namespace {

double length_of(const std::vector<double>& v) {
  double s = 0.0;
  for (std::size_t i = 0; i < v.size(); ++i) s = v[i] * v[i] + s;
  return std::sqrt(s);
}

void into_unit_ball(std::vector<double>& v) {
  const double x = length_of(v);
  if (x > 1.0)
    for (double& c : v) c = c / x;
}

}  // namespace

// The tables are sized from options rather than o_ because entity and relation are declared first
// and so are built before o_. Relation rows are filled before entity rows, which fixes which draws
// go where.
TranslationModel::TranslationModel(int entities, int relations, const std::vector<IdTriple>& train,
                                   const InitOptions& options)
    : entity(entities, std::vector<double>(options.size)),
      relation(relations, std::vector<double>(options.size)),
      o_(options),
      train_(train) {
  seed_generator(o_.seed);
  const double bound = 6.0 / std::sqrt(static_cast<double>(o_.size));
  for (auto* table : {&relation, &entity})
    for (std::vector<double>& row : *table) {
      for (double& x : row) x = rand(-bound, bound);
      into_unit_ball(row);
    }
  if (o_.norm == "sphere")
    for (int e = 0; e < entities; ++e) constrain_entity(e);
  entity_squares_.assign(entities, std::vector<double>(o_.size, 0.0));
  relation_squares_.assign(relations, std::vector<double>(o_.size, 0.0));
  for (const RelationStats& s : relation_stats(train, relations)) {
    const double tph = s.tails_per_head(), hpt = s.heads_per_tail();
    // The chance of replacing the tail: 3 tails per head and 1 head per tail give 1 / 4. Entries
    // are pushed in the order of relation_stats but read by relation id, so the two must agree.
    tail_side_.push_back(o_.method == "unif" || tph + hpt == 0 ? 0.5 : hpt / (tph + hpt));
  }
  for (const IdTriple& t : train) known_.insert({t.head, t.relation, t.tail});
  reflected_ = o_.symmetric > 0 ? symmetric_relations(train, relations, o_.symmetric) : std::vector<char>(relations, 0);
}

bool TranslationModel::known(int head, int rel, int tail) const { return known_.count({head, rel, tail}) > 0; }

int TranslationModel::draw(int value, int n) const {
  return static_cast<int>(rand_from(value, 0.0, static_cast<double>(n)));
}

// For a reflected relation the sign turns the residual into head + relation + tail, which stays
// the same when head and tail are swapped. The squared form is returned without a square root.
double TranslationModel::distance(int head, int rel, int tail) const {
  const double sign = reflected_[rel] ? -1.0 : 1.0;
  double sum = 0.0;
  for (int i = 0; i < o_.size; ++i) {
    const double d = entity[head][i] + relation[rel][i] - sign * entity[tail][i];
    sum += o_.distance == "l1" ? std::fabs(d) : d * d;
  }
  return sum;
}

void TranslationModel::step(int head, int rel, int tail, double direction) {
  const double sign = reflected_[rel] ? -1.0 : 1.0;
  for (int i = 0; i < o_.size; ++i) {
    const double d = entity[head][i] + relation[rel][i] - sign * entity[tail][i];
    const double g = o_.distance == "l1" ? (d > 0 ? 1.0 : -1.0) : 2 * d;
    const double change = direction * o_.rate * g;
    // The squares are added before dividing, so with distinct head and tail a component's first
    // step with a nonzero g has the size of the rate: at rate 0.1 and g 0.5 it is 0.05 / 0.5 =
    // 0.1.
    if (o_.optimizer == "adagrad") {
      entity_squares_[head][i] += g * g;
      relation_squares_[rel][i] += g * g;
      entity_squares_[tail][i] += g * g;
      entity[head][i] += change / std::sqrt(entity_squares_[head][i]);
      relation[rel][i] += change / std::sqrt(relation_squares_[rel][i]);
      entity[tail][i] -= sign * change / std::sqrt(entity_squares_[tail][i]);
    } else {
      entity[head][i] += change;
      relation[rel][i] += change;
      entity[tail][i] -= sign * change;
    }
  }
}

void TranslationModel::constrain_entity(int e) {
  if (o_.norm != "sphere") {
    into_unit_ball(entity[e]);
    return;
  }
  const double length = length_of(entity[e]);
  if (length > 0.0)
    for (double& x : entity[e]) x = x / length;
}

double TranslationModel::train_sample(long n) {
  const int entities = static_cast<int>(entity.size());
  // With 3 negatives a triple is drawn at n = 0, 3, 6 and so on, and triple_ keeps it for the
  // samples between.
  if (n % o_.negatives == 0) triple_ = draw(next_random(), static_cast<int>(train_.size()));
  const IdTriple p = train_[triple_];
  const bool tail = rand_from(next_random(), 0.0, 1.0) < tail_side_[p.relation];
  int j = draw(next_random(), entities);
  const int first_j = j;
  auto is_known = [&](int e) { return tail ? known(p.head, p.relation, e) : known(e, p.relation, p.tail); };
  // At most 999 redraws are made before the sample is given up, so a pair known with every entity
  // cannot hang the loop.
  for (int tries = 1; tries < 1000 && is_known(j); ++tries) j = draw(next_random(), entities);
  if (is_known(j)) return 0.0;  // skipped
  if (takes_own_entity(o_.self_negatives, triple_, first_j, tail) && !is_known(tail ? p.head : p.tail))
    j = tail ? p.head : p.tail;
  // A hard negative: the nearest of the drawn entity and its candidates.
  if (o_.hard_negatives > 1 && j != (tail ? p.head : p.tail)) {
    // Candidates derive from this entity, not from the nearest one so far, and a tie keeps the
    // earlier choice.
    const int drawn = j;
    double nearest = tail ? distance(p.head, p.relation, j) : distance(j, p.relation, p.tail);
    for (int k = 1; k < o_.hard_negatives; ++k) {
      const int c = hard_candidate(triple_, drawn, k, entities);
      if (is_known(c)) continue;
      const double d = tail ? distance(p.head, p.relation, c) : distance(c, p.relation, p.tail);
      if (d < nearest) nearest = d, j = c;
    }
  }
  const int h2 = tail ? p.head : j, t2 = tail ? j : p.tail;
  // Both distances are taken before either step. The steps are not independent: the second reads
  // the relation row that the first has just changed.
  const double positive = distance(p.head, p.relation, p.tail), negative = distance(h2, p.relation, t2);
  double term = 0.0;
  if (positive + o_.margin > negative) {
    term = positive + o_.margin - negative;
    step(p.head, p.relation, p.tail, -1.0);
    step(h2, p.relation, t2, 1.0);
  }
  for (int e : {p.head, p.tail, j}) constrain_entity(e);
  into_unit_ball(relation[p.relation]);
  return term;
}

double TranslationModel::train(int epochs) {
  double loss = 0.0;
  const long samples = static_cast<long>(train_.size()) * o_.negatives;
  for (int e = 0; e < epochs; ++e) {
    loss = 0.0;
    for (long n = 0; n < samples; ++n) {
      const double term = train_sample(n);
      if (term != 0.0) loss += term;
    }
  }
  return loss;
}

}  // namespace reference
