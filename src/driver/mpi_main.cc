// kgsparse-mpi: the trainer's partitioned mode over MPI processes,
//   mpirun -np N kgsparse-mpi -partitions P ...
// Each round's buckets are spread over the processes, which share the
// partition store in the output folder; every process takes every bucket's
// result in bucket order, so any N gives the bytes of one process
// (docs/partitions.md). The first process prints and writes the epoch
// files; an error in any process ends every process of the job, and so
// does a wait for another process longer than KGSPARSE_MPI_TIMEOUT seconds
// (3600 unless set).
#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "driver/trainer_main.h"
#include "model/partitioned_training.h"
#include "model/round_spread.h"
#include "util/error.h"

using namespace kgsparse;

namespace {

// Every exchange waits for the others at most a stated time: a process
// that stops answering (hung, or cut off) ends the job with an error
// rather than holding it up for ever. A process that dies ends it at once
// (mpirun ends the others).
class MpiSpread : public RoundSpread {
 public:
  MpiSpread() {
    MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
    MPI_Comm_size(MPI_COMM_WORLD, &processes_);
    const char* limit = std::getenv("KGSPARSE_MPI_TIMEOUT");
    if (limit != nullptr && std::atof(limit) > 0) limit_seconds_ = std::atof(limit);
  }
  int rank() const override { return rank_; }
  int processes() const override { return processes_; }
  void share(int owner, std::vector<double>& result) override {
    const std::string from = owner == rank_ ? "the other processes to take its bucket result"
                                            : "process " + std::to_string(owner) + "'s bucket result";
    long long count = static_cast<long long>(result.size());
    MPI_Request request;
    MPI_Ibcast(&count, 1, MPI_LONG_LONG, owner, MPI_COMM_WORLD, &request);
    wait_for(request, from);
    result.resize(static_cast<std::size_t>(count));
    // In pieces that an int counts.
    constexpr long long kPiece = 1 << 26;
    for (long long at = 0; at < count; at += kPiece) {
      MPI_Ibcast(result.data() + at, static_cast<int>(std::min(kPiece, count - at)), MPI_DOUBLE, owner, MPI_COMM_WORLD,
                 &request);
      wait_for(request, from);
    }
  }
  void wait_for_all() override {
    MPI_Request request;
    MPI_Ibarrier(MPI_COMM_WORLD, &request);
    wait_for(request, "the other processes");
  }

 private:
  void wait_for(MPI_Request& request, const std::string& what) const {
    const auto start = std::chrono::steady_clock::now();
    for (long tries = 0;; ++tries) {
      int done = 0;
      MPI_Test(&request, &done, MPI_STATUS_IGNORE);
      if (done) return;
      const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
      if (waited.count() > limit_seconds_) {
        std::cerr << "kgsparse: error: process " << rank_ << " waited for " << what << ": no answer within "
                  << limit_seconds_ << " s (KGSPARSE_MPI_TIMEOUT); the job ends" << std::endl;
        MPI_Abort(MPI_COMM_WORLD, 1);
      }
      if (tries < 1000)
        std::this_thread::yield();
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  int rank_ = 0;
  int processes_ = 1;
  double limit_seconds_ = 3600;  // a bucket of a large graph may train for long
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
