// kgsparse-mpi's main (src/driver/mpi_service.h): the partitioned trainer
// over MPI processes, which under kgsparse-run also serves the run's
// evaluations (its judging and its final evaluation): the first process
// runs kgsparse-eval's evaluation with the exact ranking spread over every
// process, as kgsparse-eval-mpi does (tools/eval/spread_ranking.h), and
// the others rank their candidates until it ends. Each of the others says
// on mpirun's standard error how many triples it ranked.
#include <mpi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/mpi_service.h"
#include "eval/eval_tool.h"
#include "eval/link_prediction.h"
#include "eval/spread_ranking.h"
#include "util/error.h"
#include "util/folder_lock.h"

using namespace kgsparse;

namespace {

int lead_evaluation(const std::vector<std::string>& args) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string trainer = program_name();
  set_program_name("kgsparse-eval");
  set_exact_ranking(spread_ranking);
  const int status = report_errors(eval_tool_main, static_cast<int>(argv.size()) - 1, argv.data());
  // The folders it wrote are free for the run's next steps.
  release_folder_locks();
  set_exact_ranking(nullptr);
  set_program_name(trainer);
  // The others wait for the next ranking: after an error the job ends (the
  // service ends it), else the end hands them none.
  if (status == 0) end_spread_ranking();
  return status;
}

// A ranking that one process could not read ends the evaluation on every
// process alike: the first says so to kgsparse-run, which ends the run, and
// the others wait for that end as for the next job.
int follow_evaluation() {
  long triples = 0;
  rank_what_comes(&triples);
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  // In one write, so that the lines of several processes do not mix.
  const std::string line = "kgsparse-mpi: process " + std::to_string(rank) + " ranked its candidates for " +
                           std::to_string(triples) + " triples\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  join_spread_ranking();
  const ServedJob evaluation{"eval", lead_evaluation, follow_evaluation};
  return mpi_service_main(argc, argv, &evaluation);
}
