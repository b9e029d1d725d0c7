// kgsparse-init's pre-training written the plain way: one sample after the
// other, each drawn one generator value at a time, every distance, step
// and length a loop over the components of its own. It is kept only to
// check the pre-training's fast forms against: both must leave the same
// bits for the same options and seed. Nothing here is tuned; change it only
// where the pre-training's behaviour changes.
#pragma once

#include <set>
#include <tuple>
#include <vector>

#include "common/triple_files.h"
#include "init/translation_model.h"

namespace reference {

class TranslationModel {
 public:
  TranslationModel(int entities, int relations, const std::vector<kgsparse::IdTriple>& train,
                   const kgsparse::InitOptions& options);
  // Returns the last epoch's loss (0 for none).
  double train(int epochs);

  std::vector<std::vector<double>> entity, relation;

 private:
  double distance(int head, int rel, int tail) const;
  void step(int head, int rel, int tail, double direction);
  void constrain_entity(int e);
  bool known(int head, int rel, int tail) const;
  int draw(int value, int n) const;
  // Trains sample n of an epoch; returns its loss term.
  double train_sample(long n);

  kgsparse::InitOptions o_;
  std::vector<kgsparse::IdTriple> train_;
  std::vector<double> tail_side_;
  std::set<std::tuple<int, int, int>> known_;
  std::vector<char> reflected_;
  std::vector<std::vector<double>> entity_squares_, relation_squares_;
  int triple_ = 0;
};

}  // namespace reference
