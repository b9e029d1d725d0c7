// kgsparse-mpi: the trainer's partitioned mode over MPI processes,
//   mpirun -np N kgsparse-mpi -partitions P ...
// (its main is tools/run/mpi_main.cc, which adds the evaluations it serves)
// Each round's buckets are spread over the processes, which share the
// partition store in the output folder; every process takes every bucket's
// result in bucket order, so any N gives the bytes of one process
// (docs/partitions.md). The first process prints and writes the epoch
// files; an error in any process ends every process of the job, and so
// does a wait for another process longer than KGSPARSE_MPI_TIMEOUT seconds
// (3600 unless set). Under kgsparse-run (KGSPARSE_MPI_SERVE set), the
// processes live as long as the run and train each stretch it hands them,
// and do each other job it hands them.
#include "driver/mpi_service.h"

#include <mpi.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "driver/stretch_logs.h"
#include "driver/trainer_main.h"
#include "model/partitioned_training.h"
#include "model/round_spread.h"
#include "util/error.h"
#include "util/mpi_wait.h"
#include "util/whole_read.h"

namespace kgsparse {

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
    sent_bytes_ += static_cast<double>(count) * sizeof(double) * (processes_ - 1);
    // In pieces that an int counts.
    constexpr long long kPiece = 1 << 26;
    for (long long at = 0; at < count; at += kPiece) {
      MPI_Ibcast(result.data() + at, static_cast<int>(std::min(kPiece, count - at)), MPI_DOUBLE, owner, MPI_COMM_WORLD,
                 &request);
      wait_for(request, from);
    }
  }
  // Hands the first process's bytes to all, waiting as every exchange does.
  void share_bytes(std::string& bytes, const std::string& what) {
    long long count = static_cast<long long>(bytes.size());
    MPI_Request request;
    MPI_Ibcast(&count, 1, MPI_LONG_LONG, 0, MPI_COMM_WORLD, &request);
    wait_for(request, what);
    bytes.resize(static_cast<std::size_t>(count));
    MPI_Ibcast(bytes.data(), static_cast<int>(count), MPI_CHAR, 0, MPI_COMM_WORLD, &request);
    wait_for(request, what);
  }
  double limit_seconds() const { return limit_seconds_; }
  // The bytes of bucket results that went from their processes to the
  // others, counted once per receiving process.
  double sent_bytes() const { return sent_bytes_; }
  void wait_for_all() override {
    MPI_Request request;
    MPI_Ibarrier(MPI_COMM_WORLD, &request);
    wait_for(request, "the other processes");
  }

 private:
  void wait_for(MPI_Request& request, const std::string& what) const {
    wait_or_end_job(request, what, "kgsparse", rank_, limit_seconds_);
  }

  int rank_ = 0;
  int processes_ = 1;
  double limit_seconds_ = 3600;  // a bucket of a large graph may train for long
  double sent_bytes_ = 0;
};

MpiSpread* spread = nullptr;

void run_model(const RunSettings& s) {
  if (s.partitions == 0) throw Error("kgsparse-mpi trains partitioned: give -partitions P");
  train_partitioned(s, *spread);
}

bool gives_seed(const std::vector<std::string>& args) {
  for (const std::string& a : args)
    if (a == "-seed" || a == "--seed") return true;
  return false;
}

// One run of the trainer on every process: args as the command line gave
// them (the program's name first), with the first process's clock as the
// seed unless they give one; returns this process's exit status.
int train_once(std::vector<std::string> args) {
  unsigned int clock = static_cast<unsigned int>(std::time(nullptr));
  MPI_Bcast(&clock, 1, MPI_UNSIGNED, 0, MPI_COMM_WORLD);
  if (!gives_seed(args)) args.insert(args.end(), {"-seed", std::to_string(clock)});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return trainer_main(static_cast<int>(argv.size()) - 1, argv.data(), run_model);
}

// kgsparse-run's training stretches (tools/run/mpi_training.h): the first
// process reads each from kgsparse-run's pipe and hands it to all, every
// process trains it, and the first writes its exit status back. While
// kgsparse-run judges between stretches, the first process hands the
// others a beat every quarter of the time-out (at most a minute), so that
// their wait for the next stretch ends at the time-out as any other does.
constexpr const char* kServeVariable = "KGSPARSE_MPI_SERVE";
const std::string kBeat = "\x01";

// The next job as kgsparse-run hands it: its kind ("train" for a training
// stretch), the paths of its standard output and error, then its
// arguments, each ended by a NUL;
// kBeat when none came within beat_seconds; empty at the end of the pipe.
std::string next_stretch(int in, double beat_seconds) {
  pollfd wait{in, POLLIN, 0};
  const int ready = poll(&wait, 1, static_cast<int>(beat_seconds * 1000));
  if (ready == 0 || (ready < 0 && errno == EINTR)) return kBeat;
  std::uint64_t size = 0;
  if (ready < 0 || !read_all(in, &size, sizeof size)) return "";
  std::string bytes(size, '\0');
  return read_all(in, bytes.data(), size) ? bytes : "";
}

std::vector<std::string> fields_of(const std::string& bytes) {
  std::vector<std::string> fields;
  for (std::size_t at = 0, end; (end = bytes.find('\0', at)) != std::string::npos; at = end + 1)
    fields.push_back(bytes.substr(at, end - at));
  return fields;
}

// Trains a stretch on this process; after it, the trainer's state is that
// of no run (its tables freed, the output folder unlocked for the
// evaluation's steps between stretches).
int train_stretch(const MpiSpread& mpi, const std::vector<std::string>& fields) {
  std::vector<std::string> args{"kgsparse-mpi"};
  args.insert(args.end(), fields.begin() + 3, fields.end());
  int status = 1;
  if (mpi.rank() != 0) {
    status = train_once(args);
  } else {
    try {
      const StretchLogs logs(fields[1], fields[2]);
      status = train_once(args);
    } catch (const Error& e) {
      std::cerr << "kgsparse: error: " << e.what() << std::endl;
    }
  }
  reset_trainer_state();
  return status;
}

// Another kind of job: led by the first process with its logs sent to the
// job's, followed by the others.
int serve_other(const MpiSpread& mpi, const ServedJob& job, const std::vector<std::string>& fields) {
  if (mpi.rank() != 0) return job.follow();
  std::vector<std::string> args{"kgsparse-" + job.kind};
  args.insert(args.end(), fields.begin() + 3, fields.end());
  try {
    const StretchLogs logs(fields[1], fields[2]);
    return job.lead(args);
  } catch (const Error& e) {
    std::cerr << "kgsparse: error: " << e.what() << std::endl;
    return 1;
  }
}

// The job's exit status on this process: 1 for a job of no kind served.
int serve_job(const MpiSpread& mpi, const ServedJob* other, const std::vector<std::string>& fields) {
  if (fields.size() < 3) return 1;
  if (fields[0] == "train") return train_stretch(mpi, fields);
  if (other != nullptr && fields[0] == other->kind) return serve_other(mpi, *other, fields);
  return 1;
}

int serve_stretches(MpiSpread& mpi, const char* serve, const ServedJob* other) {
  int in = -1, out = -1;
  if (mpi.rank() == 0 && std::sscanf(serve, "%d,%d", &in, &out) != 2) {
    std::cerr << "kgsparse: error: " << kServeVariable << "=" << serve << ": not the pipes of a kgsparse-run"
              << std::endl;
    MPI_Abort(MPI_COMM_WORLD, 1);
  }
  keep_standard_output_open();
  const double beat = std::min(60.0, mpi.limit_seconds() / 4);
  int failed = 0;
  for (;;) {
    std::string stretch = mpi.rank() == 0 ? next_stretch(in, beat) : std::string();
    mpi.share_bytes(stretch, "the first process's next training stretch");
    if (stretch.empty()) break;
    if (stretch == kBeat) continue;
    const std::vector<std::string> fields = fields_of(stretch);
    const int status = serve_job(mpi, other, fields);
    if (status == 0) {
      if (mpi.rank() == 0 && write(out, &status, sizeof status) != sizeof status) MPI_Abort(MPI_COMM_WORLD, 1);
      continue;
    }
    // The others may wait for this process within the stretch: the job ends,
    // once kgsparse-run has the status (and has said why) and ends itself.
    if (mpi.rank() != 0) MPI_Abort(MPI_COMM_WORLD, status);
    const std::int32_t reply = status;
    if (write(out, &reply, sizeof reply) == sizeof reply)
      while (next_stretch(in, 3600) != "") {
      }
    if (mpi.processes() > 1) MPI_Abort(MPI_COMM_WORLD, status);
    failed = status;
  }
  return failed;
}

}  // namespace

int mpi_service_main(int argc, char** argv, const ServedJob* other) {
  MpiSpread mpi;
  spread = &mpi;
  // The tests stop one process at one of its writes: KGSPARSE_STOP_RANK
  // names the process that KGSPARSE_STOP_AT_WRITE applies to.
  const char* stop_rank = std::getenv("KGSPARSE_STOP_RANK");
  if (stop_rank != nullptr && std::atoi(stop_rank) != mpi.rank()) unsetenv("KGSPARSE_STOP_AT_WRITE");
  if (mpi.rank() != 0) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) MPI_Abort(MPI_COMM_WORLD, 1);
    follow_the_first_process();
  }
  if (const char* serve = std::getenv(kServeVariable); serve != nullptr) {
    const int status = serve_stretches(mpi, serve, other);
    MPI_Finalize();
    return status;
  }
  // Every process draws from the same seed: the first one's clock unless
  // the command gives one.
  const int status = train_once(std::vector<std::string>(argv, argv + argc));
  if (status != 0 && mpi.processes() > 1) MPI_Abort(MPI_COMM_WORLD, status);
  if (mpi.rank() == 0 && mpi.processes() > 1 && mpi.sent_bytes() > 0)
    std::fprintf(stderr, "kgsparse-mpi: %d processes received %.0f bytes of bucket results in all\n", mpi.processes(),
                 mpi.sent_bytes());
  MPI_Finalize();
  return status;
}

}  // namespace kgsparse
