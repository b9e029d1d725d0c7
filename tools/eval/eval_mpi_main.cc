// kgsparse-eval-mpi: kgsparse-eval with its exact ranking spread over MPI
// processes,
//   mpirun -np N kgsparse-eval-mpi OPTIONS (kgsparse-eval's)
// The first process runs the evaluation as kgsparse-eval does. For each
// exact ranking it hands the model, the queries and the known positives to
// every process; each counts the candidates of its partition of the
// entities (N contiguous ranges, process k the k-th), the counts are added
// over the processes in process order, and the ranks come from the sums:
// whole numbers, so every figure has the bits of one process's
// evaluation. `--candidates N` ranks on the first process, as kgsparse-eval
// does. Only the first process reads the files and writes; an error in any
// process ends the job, and so does a wait for another longer than
// KGSPARSE_MPI_TIMEOUT seconds (3600 unless set).
#include <mpi.h>

#include "eval/eval_tool.h"
#include "eval/link_prediction.h"
#include "eval/spread_ranking.h"
#include "util/atomic_file.h"
#include "util/error.h"

using namespace kgsparse;

int main(int argc, char** argv) {
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  int rank = 0, processes = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &processes);
  join_spread_ranking();
  set_program_name("kgsparse-eval");
  if (rank != 0) {
    const int status = rank_what_comes();
    MPI_Finalize();
    return status;
  }
  remove_temporary_files_on_signal();
  set_exact_ranking(spread_ranking);
  const int status = report_errors(eval_tool_main, argc, argv);
  // The others wait for the next ranking: an error ends them, the end
  // hands them none.
  if (status != 0 && processes > 1 && !others_left_ranking()) MPI_Abort(MPI_COMM_WORLD, status);
  end_spread_ranking();
  MPI_Finalize();
  return status;
}
