// kgsparse-mpi under mpirun on this machine: any number of processes and
// threads gives the bytes of the trainer's partitioned run in one process,
// and an error in one process ends the job.
#include <gtest/gtest.h>

#include "support/fixture.h"
#include "support/generated_data.h"

namespace {

#ifdef KGSPARSE_MPI_BIN

RunResult run_mpi(const std::string& cwd, int processes, const std::vector<std::string>& args,
                  const ProcessControl& control = {}) {
  std::vector<std::string> argv{KGSPARSE_MPIRUN,       "-np",           std::to_string(processes), "--oversubscribe",
                                "--allow-run-as-root", KGSPARSE_MPI_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(cwd, argv, control);
}

// The files of a run but its working folder and run.json (which names the
// run's thread count).
std::vector<std::string> epoch_files(const TempDir& dir) {
  std::vector<std::string> files = dir.list("run");
  std::erase_if(files, [](const std::string& f) { return f == "kgsparse.partitions" || f == "run.json"; });
  return files;
}

TEST(PartitionedMpi, AnyProcessesAndThreadsGiveTheBytesOfOneProcess) {
  struct Case {
    const char* shape;
    std::vector<std::string> args;
  };
  // Two partitions train buckets large enough for three threads; five give
  // rounds of more buckets than processes and of fewer.
  const Case cases[] = {
      {"bern, 700 entities, batches of 680 samples", {"-partitions", "2", "-batches", "4", "-epochs", "3"}},
      {"unif, 18 relations, size 9, batches of 510 samples", {"-partitions", "5", "-batches", "2", "-epochs", "4"}},
  };
  std::uint64_t seed = 90;
  for (const Case& c : cases) {
    const Shape* shape = nullptr;
    for (const Shape& s : differential_shapes())
      if (std::string(s.name) == c.shape) shape = &s;
    ASSERT_NE(shape, nullptr) << c.shape;
    DataSet d = make_data(*shape, seed++);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-seed", "31", "-size", std::to_string(shape->size), "-method",
                             std::to_string(shape->method), "-data", "../data", "-output", "."});
    TempDir one;
    d.write(one);
    RunResult alone = run_kgsparse(one.path() + "/run", args);
    ASSERT_EQ(alone.status, 0) << alone.err;
    const std::vector<std::string> files = epoch_files(one);
    ASSERT_FALSE(files.empty());
    for (int processes : {1, 2, 4})
      for (int threads : {1, 3}) {
        const std::string name = std::string(c.shape) + ", " + std::to_string(processes) + " processes, " +
                                 std::to_string(threads) + " threads";
        TempDir dir;
        d.write(dir);
        std::vector<std::string> with_threads = args;
        with_threads.insert(with_threads.end(), {"-threads", std::to_string(threads)});
        RunResult run = run_mpi(dir.path() + "/run", processes, with_threads);
        ASSERT_EQ(run.status, 0) << name << ": " << run.err;
        EXPECT_EQ(run.out, alone.out) << name;
        ASSERT_EQ(epoch_files(dir), files) << name;
        for (const std::string& file : files)
          EXPECT_EQ(dir.read("run/" + file), one.read("run/" + file)) << name << ": " << file;
        // The exact doubles too: the partitions' rows and the last round's
        // record, with the relations' tables.
        const std::vector<std::string> kept = one.list("run/kgsparse.partitions");
        ASSERT_EQ(dir.list("run/kgsparse.partitions"), kept) << name;
        for (const std::string& file : kept)
          EXPECT_TRUE(dir.read("run/kgsparse.partitions/" + file) == one.read("run/kgsparse.partitions/" + file))
              << name << ": " << file;
      }
  }
}

TEST(PartitionedMpi, AnErrorInOneProcessEndsTheJob) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      // Found by the first process alone, while the others wait for it.
      {{"-partitions", "2", "-batches", "20"}, "kgsparse: error: bucket (0, 0): 200 triples make batches of 10"},
      {{}, "kgsparse: error: kgsparse-mpi trains partitioned: give -partitions P"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    small_data(600).write(dir);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-seed", "1", "-epochs", "2"});
    RunResult run = run_mpi(dir.path() + "/run", 3, args);
    EXPECT_NE(run.status, 0) << c.error;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("epoch:"), std::string::npos) << c.error;
  }
}

// A process that hangs (stopped at its second write) holds up no one past
// the time-out: the others end the job with an error.
TEST(PartitionedMpi, AProcessThatStopsAnsweringEndsTheJobAtTheTimeOut) {
  TempDir dir;
  small_data(600).write(dir);
  ProcessControl hang;
  hang.env = {
      {"KGSPARSE_STOP_AT_WRITE", "kgsparse:2:STOP"}, {"KGSPARSE_STOP_RANK", "1"}, {"KGSPARSE_MPI_TIMEOUT", "2"}};
  RunResult run =
      run_mpi(dir.path() + "/run", 2, {"-partitions", "2", "-seed", "1", "-epochs", "3", "-output", "."}, hang);
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("no answer within 2 s (KGSPARSE_MPI_TIMEOUT); the job ends"), std::string::npos) << run.err;
}

#else

TEST(PartitionedMpi, AnyProcessesAndThreadsGiveTheBytesOfOneProcess) { GTEST_SKIP() << "built without MPI"; }

#endif

}  // namespace
