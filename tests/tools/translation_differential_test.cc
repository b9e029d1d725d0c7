// The pre-training's fast forms (whole-row kernels, the drawer's guesses,
// the generator's values made ahead on a thread, samples on many threads)
// against the plain reference written one sample and one component at a
// time: the same vectors to the bit, the same last loss, and the generator
// left at the same place, on graphs that reach redraws, skipped samples,
// self-loops, a replacing entity that is the triple's own, sizes that are
// no multiple of four, runs of several blocks and hard negatives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "init/translation_model.h"
#include "reference/reference_translation.h"
#include "util/random.h"

using namespace kgsparse;

namespace {

// Triples of a graph that has self-loops and repeats, and one head that
// holds every tail through relation 0, so that corrupting its tails always
// redraws until the sample is skipped.
std::vector<IdTriple> graph(int entities, int relations, int triples) {
  std::vector<IdTriple> train;
  for (int t = 0; t < entities; ++t) train.push_back({0, 0, t});
  for (int n = 0; static_cast<int>(train.size()) < triples; ++n) {
    const int h = (n * 7 + 1) % entities, r = n % relations;
    const int t = n % 11 == 0 ? h : (n * 13 + 5) % entities;
    train.push_back({h, r, t});
    if (n % 17 == 0) train.push_back({h, r, t});  // a repeat
  }
  return train;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expect_same_rows(const VectorTable& fast, const std::vector<std::vector<double>>& plain, const char* what) {
  ASSERT_EQ(fast.size(), static_cast<int>(plain.size()));
  for (int e = 0; e < fast.size(); ++e)
    for (int i = 0; i < fast.dim(); ++i)
      ASSERT_TRUE(same_bits(fast[e][i], plain[e][i]))
          << what << " " << e << " component " << i << ": " << fast[e][i] << " against " << plain[e][i];
}

struct Case {
  const char* name;
  int entities, relations, triples, epochs;
  InitOptions options;
};

InitOptions options(int size, const char* norm, const char* distance, const char* optimizer, int negatives,
                    unsigned seed) {
  InitOptions o;
  o.size = size;
  o.norm = norm;
  o.distance = distance;
  o.optimizer = optimizer;
  o.negatives = negatives;
  o.seed = seed;
  o.rate = optimizer == std::string("adagrad") ? 0.1 : 0.01;
  return o;
}

std::vector<Case> cases() {
  std::vector<Case> all = {
      {"the pipeline's recipe", 60, 4, 400, 4, options(20, "sphere", "l1", "adagrad", 10, 1)},
      {"size of no lane multiple", 60, 4, 400, 4, options(13, "sphere", "l1", "adagrad", 10, 2)},
      {"one component", 40, 3, 300, 3, options(1, "sphere", "l1", "adagrad", 3, 3)},
      {"three components, the ball", 40, 3, 300, 3, options(3, "ball", "l1", "sgd", 2, 4)},
      {"squared L2 and AdaGrad", 50, 5, 400, 3, options(7, "ball", "l2", "adagrad", 4, 5)},
      {"squared L2, the sphere", 50, 5, 400, 3, options(12, "sphere", "l2", "sgd", 1, 6)},
      {"one negative, the tool's defaults", 80, 6, 500, 3, options(9, "ball", "l1", "sgd", 1, 7)},
      {"few entities: redraws and skips", 5, 2, 60, 5, options(6, "sphere", "l1", "adagrad", 10, 8)},
      {"several blocks an epoch", 900, 20, 2000, 2, options(8, "sphere", "l1", "adagrad", 10, 9)},
      {"several blocks, one negative", 900, 20, 20000, 2, options(5, "ball", "l1", "sgd", 1, 10)},
  };
  Case own = {"own entities, unif", 60, 4, 400, 3, options(10, "sphere", "l1", "adagrad", 5, 11)};
  own.options.self_negatives = 0.3;
  own.options.method = "unif";
  all.push_back(own);
  Case reflected = {"reflected relations", 60, 4, 400, 3, options(11, "sphere", "l1", "adagrad", 3, 12)};
  reflected.options.symmetric = 0.01;
  all.push_back(reflected);
  // The nearest of several candidates, beside redraws, skips and own entities.
  Case hard = {"hard negatives", 60, 4, 400, 3, options(10, "sphere", "l1", "adagrad", 5, 13)};
  hard.options.hard_negatives = 4;
  hard.options.self_negatives = 0.2;
  all.push_back(hard);
  Case hard_few = {"hard negatives, few entities", 5, 2, 60, 5, options(6, "ball", "l2", "sgd", 1, 14)};
  hard_few.options.hard_negatives = 3;
  all.push_back(hard_few);
  return all;
}

TEST(TranslationDifferential, FastFormsGiveThePlainModelsBitsOnAnyThreads) {
  for (const Case& c : cases()) {
    const std::vector<IdTriple> train = graph(c.entities, c.relations, c.triples);
    InitOptions o = c.options;
    reference::TranslationModel plain(c.entities, c.relations, train, o);
    const double plain_loss = plain.train(c.epochs);
    const unsigned long long plain_values = random_values_taken();
    for (int threads : {1, 2, 3, 8}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
      o.threads = threads;
      TranslationModel fast(c.entities, c.relations, train, o);
      const double loss = fast.train(c.epochs);
      EXPECT_EQ(random_values_taken(), plain_values);
      EXPECT_TRUE(same_bits(loss, plain_loss)) << loss << " against " << plain_loss;
      expect_same_rows(fast.entity, plain.entity, "entity");
      expect_same_rows(fast.relation, plain.relation, "relation");
    }
  }
}

}  // namespace
