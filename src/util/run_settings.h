// The resolved settings of one run: what the command line chose, filled in
// by the driver before loading and only read after that; the driver passes
// them to loading and to the model, which keeps them const.
#pragma once

#include <cstdint>
#include <string>

#include "util/shape_limits.h"

namespace kgsparse {

// "bern" or "unif": the sampling method's name, part of every output file name.
extern std::string version;

// The defaults are the plain run: size 20, rate 0.001, margin 4, "bern",
// 1000 epochs of 100 batches from ../data into the working folder, every
// epoch's files kept, no checkpoint.
struct RunSettings {
  int size = kDefaultSize;
  double rate = 0.001;
  double margin = 4;
  int method = 1;
  unsigned int seed = 0;
  int epochs = 1000;
  int batches = 100;        // mini-batches per epoch
  int threads = 1;          // threads that train; any count gives the same bytes
  bool fit_threads = false;  // the trainer's default count: fewer threads for small batches
  int partitions = 0;       // of partitioned training (docs/partitions.md); 0: the plain run
  int save_every = 1;       // files after epochs save_every - 1, 2 * save_every - 1, ... and the last
  int keep_last = 0;        // at most this many saved epochs stay; 0 keeps all
  bool checkpoint = false;  // write a checkpoint at every saved epoch
  bool resume = false;      // continue from the checkpoint in the output folder
  // The share of negatives whose corrupting entity is the triple's own other
  // entity (model/own_entity_negatives.h); 0 samples as drawn.
  double self_negatives = 0;
  // Start the head and tail matrices from A_h.start and A_t.start in the
  // data folder instead of the identity.
  bool start_matrices = false;
  // With -pause-fd: after the last epoch the run says so on this stream
  // socket and waits there for more epochs (util/pause_channel.h); -1: it ends.
  int pause_fd = -1;
  std::string data_dir = "../data";
  std::string output_dir;      // prefix of every output file: empty (the working folder) or ending in '/'
  std::string resume_command;  // the command line that continues this run from its checkpoint
  std::uint64_t inputs = 0;    // fingerprint of the input files as loaded (runs that keep a checkpoint)

  // True when epoch e's files are written: every save_every-th epoch and the last.
  bool saves_epoch(int e) const { return (e + 1) % save_every == 0 || e == epochs - 1; }
  // The file name of the checkpoint in the output folder.
  std::string checkpoint_path() const;
};
// The driver's settings of the run, which it gives the model.
extern RunSettings run_settings;

// The same as run_settings.saves_epoch(e) and run_settings.checkpoint_path().
bool is_saved_epoch(int e);
std::string checkpoint_path();

}  // namespace kgsparse
