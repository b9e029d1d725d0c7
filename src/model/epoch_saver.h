// Saving an epoch: its four files, the files -keep-last lets go, the
// checkpoint and run.json. The epoch's set is copied when the epoch ends;
// in the training loop the copy is written on a thread of its own while
// the next epoch trains, so that the disk's waits cost no training time.
// The next epoch's line comes only after that save has ended, and a failed
// save ends the run there: the console and the files are those of a save
// done at once.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/checkpoint.h"
#include "model/epoch_output.h"
#include "util/run_settings.h"

namespace kgsparse {

class BackgroundTask;
class WorkerPool;

// The header of a checkpoint of the run of settings at epoch: the settings,
// the generator values taken and the loaded counts; the parameters aside.
void set_checkpoint_header(Checkpoint& c, int epoch, const RunSettings& settings);

class EpochSaver {
 public:
  EpochSaver();
  ~EpochSaver();

  // With on, save copies the epoch's set and saves the copy on a thread of
  // its own, beside the next epoch; off waits for a save under way and
  // drops its failure.
  void save_beside_training(bool on);
  // Waits for the save under way, if any, and throws its failure.
  void finish_saving();
  // Saves epoch's set of the run of settings, trained on threads: its
  // files, the files -keep-last lets go and, when the run keeps one, the
  // checkpoint and run.json. A save at once writes the text with pool's
  // workers, when given.
  void save_epoch(int epoch, const ParameterTables& set, const RunSettings& settings, int threads, WorkerPool* pool);
  // Writes the start checkpoint of a new run (epoch -1, no parameters).
  void write_start_checkpoint(const RunSettings& settings);
  // Writes run.json into the output folder from checkpoint c's header.
  void write_run_record(const Checkpoint& c, const RunSettings& settings, int threads) const;
  // Goes on from checkpoint c: its saved epochs and its inputs' fingerprint.
  void continue_from(const Checkpoint& c);
  // After the last epoch's save, the run goes on to epochs epochs: run.json
  // says so at once, as that of a run continued from the checkpoint does.
  void continue_to(int epochs, const RunSettings& settings, int threads);

 private:
  void store_saved_epoch(WorkerPool* pool);
  std::uint64_t inputs_of(const RunSettings& settings);

  // The epoch being saved: the header of its checkpoint and its set, and
  // what its save needs of the run.
  Checkpoint epoch_;
  int entity_dim_ = 0;
  int relation_dim_ = 0;
  RunSettings settings_;
  int threads_ = 1;
  // The thread that saves beside training, or null: saves run at once.
  std::unique_ptr<BackgroundTask> writer_;
  bool running_ = false;
  std::exception_ptr failure_;

  std::vector<int> saved_epochs_;  // of this run, still on disk
  std::uint64_t inputs_ = 0;       // fingerprint of the inputs, once computed
  mutable std::vector<std::pair<std::string, std::string>> file_fingerprints_;  // per input file, for run.json
};

}  // namespace kgsparse
