// Run-wide settings that the driver fixes before loading.
#pragma once

#include <string>

// "bern" or "unif": the sampling method's name, part of every output file name.
extern std::string version;

// The folder prefix of the epoch files: empty for the working folder, else
// ending in '/'.
extern std::string output_dir;

// How long a run is, which epochs it keeps, and whether it continues an
// earlier one. The defaults are the plain run: 1000 epochs, every epoch's
// files kept, no checkpoint.
struct RunControl {
  int epochs = 1000;
  int save_every = 1;   // files after epochs save_every - 1, 2 * save_every - 1, ... and the last
  int keep_last = 0;    // at most this many saved epochs stay; 0 keeps all
  bool checkpoint = false;  // write a checkpoint at every saved epoch
  bool resume = false;      // continue from the checkpoint in the output folder
  unsigned int seed = 0;
  std::string data_dir_name = "../data";
  std::string output_dir_name;  // as given; empty for the working folder
};
extern RunControl run_control;

// True when epoch e's files are written: every save_every-th epoch and the last.
bool is_saved_epoch(int e);

// The file name of the checkpoint in the output folder.
std::string checkpoint_path();
