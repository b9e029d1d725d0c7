/*
 * Holds the run-wide settings and derives the saved epochs: save_every 10 with 25 epochs saves 9,
 * 19 and 24.
 */
#include "driver/settings.h"

std::string version;
std::string output_dir;
RunControl run_control;

bool is_saved_epoch(int e) {
  return (e + 1) % run_control.save_every == 0 || e == run_control.epochs - 1;
}

std::string checkpoint_path() { return output_dir + "kgsparse.checkpoint"; }
