#include "util/run_settings.h"

#include <algorithm>
#include <thread>

std::string version;
RunSettings run_settings;

bool is_saved_epoch(int e) {
  return (e + 1) % run_settings.save_every == 0 || e == run_settings.epochs - 1;
}

std::string checkpoint_path() { return run_settings.output_dir + "kgsparse.checkpoint"; }

int available_cores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

int default_training_threads() {
  const int cores = available_cores();
  return cores >= 4 ? cores - 2 : cores;
}
