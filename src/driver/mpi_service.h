// kgsparse-mpi's processes: the partitioned trainer over MPI, run once
// from the command line, or under kgsparse-run (KGSPARSE_MPI_SERVE set) a
// service that lives as long as the run and does each job it is handed:
// a training stretch, or a job of another kind that the program serves.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kgsparse {

// A kind of job other than training: `lead` runs it on the first process
// with the job's arguments (the program's name first; its standard output
// and error already sent to the job's logs) and returns its exit status;
// `follow` runs the other processes' part until the first's ends it, and
// returns 0 unless the job cannot go on.
struct ServedJob {
  std::string kind;
  std::function<int(const std::vector<std::string>& args)> lead;
  std::function<int()> follow;
};

// The program's main, after MPI_Init_thread: trains once, or serves
// kgsparse-run's training stretches and the jobs of `other` (none when
// null); returns the process's exit status, MPI finalized.
int mpi_service_main(int argc, char** argv, const ServedJob* other);

}  // namespace kgsparse
