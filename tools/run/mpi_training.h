// kgsparse-run under mpirun (`mpirun -np N kgsparse-run ... --partitions P`):
// the first process runs the pipeline; every training stretch of it trains
// on all N processes, with kgsparse-mpi, and every judging and evaluation
// spreads its exact ranking over them. An MPI process joins its job once
// in its life, so the N processes of kgsparse-mpi live as long as the run:
// the first process's is a child of kgsparse-run that trains each stretch
// it is handed through a pipe, and the others' are the other kgsparse-run
// processes themselves, which become kgsparse-mpi at once
// (docs/partitions.md, "kgsparse-run over MPI").
#pragma once

#include <string>
#include <vector>

namespace kgsparse {

// This process's place in the MPI job that launched it, from the
// launcher's environment (Open MPI's, or the PMI variables of others); one
// process of rank 0 when none did.
struct MpiPlace {
  int rank = 0;
  int processes = 1;
};
MpiPlace mpi_place();

// The processes of a run under mpirun: on the first, starts kgsparse-mpi
// as the training stretches' server; on the others, becomes kgsparse-mpi
// (never returns). programs: the folder of kgsparse-run. Throws Error when
// the run is not one that trains partitioned.
class MpiTraining {
 public:
  MpiTraining(const MpiPlace& place, const std::string& programs, int partitions, bool search);
  // Ends the server: every process of the job leaves MPI and ends.
  ~MpiTraining();
  MpiTraining(const MpiTraining&) = delete;
  MpiTraining& operator=(const MpiTraining&) = delete;
};

// Whether the training stretches of this run go to an MPI job's processes
// (an MpiTraining of more than one process stands).
bool trains_over_mpi();

// Trains one stretch on every process of the job: the trainer's args, the
// first process's standard output to out_path and standard error to
// err_path (the same file when equal), both made anew; returns the exit
// status of the first process's trainer.
int train_over_mpi(const std::vector<std::string>& args, const std::string& out_path, const std::string& err_path);

// Evaluates on every process of the job: kgsparse-eval's args, its exact
// ranking spread over the processes (kgsparse-eval-mpi's), the logs as for
// train_over_mpi; returns the evaluation's exit status.
int evaluate_over_mpi(const std::vector<std::string>& args, const std::string& out_path,
                      const std::string& err_path);

}  // namespace kgsparse
