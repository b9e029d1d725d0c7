// kgsparse-mpi: the trainer's partitioned mode over MPI processes,
//   mpirun -np N kgsparse-mpi -partitions P ...
// Each round's buckets are spread over the processes, which share the
// partition store in the output folder; every process takes every bucket's
// result in bucket order, so any N gives the bytes of one process
// (docs/partitions.md). The first process prints and writes the epoch
// files; an error in any process ends every process of the job.
#include <mpi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "driver/trainer_main.h"
#include "model/partitioned_training.h"
#include "model/round_spread.h"
#include "util/error.h"

using namespace kgsparse;

namespace {

class MpiSpread : public RoundSpread {
 public:
  MpiSpread() {
    MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
    MPI_Comm_size(MPI_COMM_WORLD, &processes_);
  }
  int rank() const override { return rank_; }
  int processes() const override { return processes_; }
  void share(int owner, std::vector<double>& result) override {
    long long count = static_cast<long long>(result.size());
    MPI_Bcast(&count, 1, MPI_LONG_LONG, owner, MPI_COMM_WORLD);
    result.resize(static_cast<std::size_t>(count));
    // In pieces that an int counts.
    constexpr long long kPiece = 1 << 26;
    for (long long at = 0; at < count; at += kPiece)
      MPI_Bcast(result.data() + at, static_cast<int>(std::min(kPiece, count - at)), MPI_DOUBLE, owner,
                MPI_COMM_WORLD);
  }
  void wait_for_all() override { MPI_Barrier(MPI_COMM_WORLD); }

 private:
  int rank_ = 0;
  int processes_ = 1;
};

MpiSpread* spread = nullptr;

void run_model(const RunSettings& s) {
  if (s.partitions == 0) throw Error("kgsparse-mpi trains partitioned: give -partitions P");
  train_partitioned(s, *spread);
}

bool gives_seed(int argc, char** argv) {
  for (int a = 1; a < argc; ++a)
    if (std::strcmp(argv[a], "-seed") == 0 || std::strcmp(argv[a], "--seed") == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  MpiSpread mpi;
  spread = &mpi;
  // The tests stop one process at one of its writes: KGSPARSE_STOP_RANK
  // names the process that KGSPARSE_STOP_AT_WRITE applies to.
  const char* stop_rank = std::getenv("KGSPARSE_STOP_RANK");
  if (stop_rank != nullptr && std::atoi(stop_rank) != mpi.rank()) unsetenv("KGSPARSE_STOP_AT_WRITE");
  // Every process draws from the same seed: the first one's clock unless
  // the command gives one.
  std::vector<char*> args(argv, argv + argc);
  unsigned int clock = static_cast<unsigned int>(std::time(nullptr));
  MPI_Bcast(&clock, 1, MPI_UNSIGNED, 0, MPI_COMM_WORLD);
  std::string seed_option = "-seed", seed_value = std::to_string(clock);
  if (!gives_seed(argc, argv)) {
    args.push_back(seed_option.data());
    args.push_back(seed_value.data());
  }
  args.push_back(nullptr);
  if (mpi.rank() != 0) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) MPI_Abort(MPI_COMM_WORLD, 1);
    follow_the_first_process();
  }
  const int status = trainer_main(static_cast<int>(args.size()) - 1, args.data(), run_model);
  if (status != 0 && mpi.processes() > 1) MPI_Abort(MPI_COMM_WORLD, status);
  MPI_Finalize();
  return status;
}
