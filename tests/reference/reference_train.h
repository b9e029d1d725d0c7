// The trainer written the plain way: nested containers, ordered-map lookups,
// whole copies at every batch end, fprintf for every value. It is kept only
// to check the trainer against: both must write the same bytes for the same
// seed. Nothing here is tuned; change it only where the trainer's specified
// behaviour changes.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "loading/globals.h"
#include "model/train.h"

using namespace kgsparse;

namespace reference {

class Train {
 public:
  std::map<std::pair<int, int>, std::map<int, int>> known_triples;
  int entity_dim = 0;
  int relation_dim = 0;
  int method = 0;
  double epoch_loss = 0;
  double rate = 0;
  double margin = 0;
  std::vector<int> triple_head;
  std::vector<int> triple_tail;
  std::vector<int> triple_relation;
  std::vector<std::vector<double>> relation2vec;
  std::vector<std::vector<double>> entity2vec;
  std::vector<std::vector<double>> relation2vec_work;
  std::vector<std::vector<double>> entity2vec_work;
  std::vector<std::vector<std::vector<double>>> A_h;
  std::vector<std::vector<std::vector<double>>> A_h_work;
  std::vector<std::vector<std::vector<double>>> A_t;
  std::vector<std::vector<std::vector<double>>> A_t_work;

  // Appends a training triple and records it in known_triples.
  void add(int head, int tail, int relation);

  // Sizes and initialises the current set, reads the start vectors, trains.
  void run(int size, double rate, double margin, int method);
  // Sets up the current set as run does, without training.
  void init(int size, double rate, double margin, int method);

  // Clamps a vector to the unit ball.
  void norm(std::vector<double>& a);
  // Pulls the projection of e through A (pattern rows P) into the unit ball
  // by gradient passes that change both e and the listed entries of A.
  void norm(std::vector<double>& e, std::vector<std::vector<double>>& A, const std::vector<std::vector<int>>& P);

  // The L1 distance of the projected tail minus the projected head from
  // s times the relation vector, on the current set.
  double calc_sum(int e1, int e2, int rel, int s);

  void train_kb(int e1_a, int e2_a, int rel_a, int e1_b, int e2_b, int rel_b);
  void gradient(int e1_a, int e2_a, int rel_a, int e1_b, int e2_b, int rel_b);
  void gradient_one(int e1, int e2, int rel, int d, int m);

  // The training loop: 1000 epochs of 100 batches.
  void bfgs();
  // Makes the working copies from the current set.
  void start_training();
  // One epoch: 100 batches, the loss line and the epoch's files.
  void train_epoch(int epoch);
  // One sample of the loop: its draws, the margin test and the constraints;
  // k is the sample's position in its batch.
  void train_sample(int k);
  // Draws a training triple, the replacing entity and the side, redrawing the
  // entity while the corrupted triple is a training triple.
  Sample draw_sample();
  // The margin test and gradient step of a drawn sample.
  void train_on(const Sample& s);
  // The ten constraints after a sample at batch position k.
  void constrain(const Sample& s, int k);
  // Copies the working copies back over the current set at a batch's end.
  void copy_back();
  // An int from 0 to x - 1 from the wrapped product of two generator values.
  int rand_max(int x);

  // Writes the four files of epoch e.
  void write_epoch(int e);
};

// Takes the triples that loading put into ::train and trains on them.
void run(const ::Train& loaded, int size, double rate, double margin, int method);
// The same, partitioned into run_settings.partitions partitions.
void run_partitioned(const ::Train& loaded, int size, double rate, double margin, int method);

}  // namespace reference
