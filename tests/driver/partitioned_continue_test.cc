// A partitioned run stopped at any write, and its continue with -resume:
// the continue gives the bytes of the run that was never stopped, in one
// process and over MPI, whichever process was stopped and with however many
// processes the run goes on.
#include <gtest/gtest.h>

#include <csignal>

#include "support/fixture.h"
#include "support/generated_data.h"

namespace {

const Shape& shape_named(const std::string& name) {
  for (const Shape& s : differential_shapes())
    if (name == s.name) return s;
  throw std::runtime_error("no shape " + name);
}

std::vector<std::string> epoch_files(const TempDir& dir) {
  std::vector<std::string> files = dir.list("run");
  std::erase_if(files, [](const std::string& f) { return f == "kgsparse.partitions"; });
  return files;
}

// The epoch files, and the exact doubles of the partitions' rows and of the
// last round's record.
void expect_same_files(const TempDir& a, const TempDir& b, const std::string& name) {
  const std::vector<std::string> files = epoch_files(a);
  ASSERT_EQ(epoch_files(b), files) << name;
  for (const std::string& file : files) EXPECT_EQ(b.read("run/" + file), a.read("run/" + file)) << name << ": " << file;
  const std::vector<std::string> kept = a.list("run/kgsparse.partitions");
  ASSERT_EQ(b.list("run/kgsparse.partitions"), kept) << name;
  for (const std::string& file : kept)
    EXPECT_TRUE(b.read("run/kgsparse.partitions/" + file) == a.read("run/kgsparse.partitions/" + file))
        << name << ": " << file;
}

// Three partitions (six rounds an epoch), 4 epochs, every second saved.
std::vector<std::string> run_args(const Shape& s, int epochs = 4, int partitions = 3) {
  return {"-partitions", std::to_string(partitions),
          "-batches",    "10",
          "-epochs",     std::to_string(epochs),
          "-save-every", "2",
          "-seed",       "12",
          "-size",       std::to_string(s.size),
          "-data",       "../data",
          "-output",     "."};
}

std::string last_line(const std::string& out) {
  const std::size_t end = out.find_last_of('\n');
  const std::size_t begin = out.find_last_of('\n', end - 1);
  return out.substr(begin + 1, end - begin - 1);
}

// The partitions' rows on disk: the files of every generation kept.
int partition_files(const TempDir& dir) {
  int files = 0;
  for (const std::string& f : dir.list("run/kgsparse.partitions"))
    if (f.rfind("entities.", 0) == 0 && f.find(".tmp.") == std::string::npos) ++files;
  return files;
}

// Stops before the first record, between a bucket's two partition writes,
// after a bucket's result and before the round's record, and around the
// epochs' files. Wherever it stops, the store holds one generation of each
// partition and a second only of the bucket that was training.
TEST(PartitionedContinue, AStopAtAnyWriteAndAContinueGiveTheBytesOfNoStop) {
  const Shape& s = shape_named("bern, size 20");
  const DataSet d = make_data(s, 5);
  TempDir whole;
  d.write(whole);
  RunResult uninterrupted = run_kgsparse(whole.path() + "/run", run_args(s));
  ASSERT_EQ(uninterrupted.status, 0) << uninterrupted.err;
  for (int write : {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 23, 30, 41, 57}) {
    const std::string name = "stopped at write " + std::to_string(write);
    TempDir dir;
    d.write(dir);
    ProcessControl stop;
    stop.env = {{"KGSPARSE_STOP_AT_WRITE", "kgsparse:" + std::to_string(write)}};
    RunResult stopped = run_kgsparse(dir.path() + "/run", run_args(s), stop);
    ASSERT_EQ(stopped.signal, SIGKILL) << name << ": " << stopped.err;
    EXPECT_LE(partition_files(dir), 3 + 2) << name << ": " << testing::PrintToString(dir.list("run/kgsparse.partitions"));
    std::vector<std::string> again = run_args(s);
    again.push_back("-resume");
    RunResult continued = run_kgsparse(dir.path() + "/run", again);
    ASSERT_EQ(continued.status, 0) << name << ": " << continued.err;
    EXPECT_EQ(last_line(continued.out), last_line(uninterrupted.out)) << name;
    expect_same_files(whole, dir, name);
  }
}

TEST(PartitionedContinue, AContinueRefusesOtherSettingsAndAnEndedRun) {
  const Shape& s = shape_named("bern, size 20");
  TempDir dir;
  make_data(s, 6).write(dir);
  ASSERT_EQ(run_kgsparse(dir.path() + "/run", run_args(s)).status, 0);
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  std::vector<std::string> faster = run_args(s, 5), fewer = run_args(s, 5, 2);
  faster.insert(faster.end(), {"-rate", "0.002"});
  const Case cases[] = {
      {run_args(s), "kgsparse.partitions/round: the run already ended after 24 rounds; give a larger -epochs"},
      {faster, "kgsparse.partitions/round: the run was made with -rate 0.001, this run has 0.002"},
      {fewer,
       "kgsparse.partitions/round: the run was made with 3 partitions of 60 entities, 5 relations and size "
       "20, this run has 2, 60, 5 and 20"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("-resume");
    RunResult run = run_kgsparse(dir.path() + "/run", args);
    EXPECT_EQ(run.status, 1) << c.error;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
  }
  // A longer run goes on from the end of the shorter one.
  std::vector<std::string> longer = run_args(s, 6);
  longer.push_back("-resume");
  RunResult more = run_kgsparse(dir.path() + "/run", longer);
  ASSERT_EQ(more.status, 0) << more.err;
  EXPECT_EQ(more.out.find("epoch:3 "), std::string::npos);
  EXPECT_NE(more.out.find("epoch:5 "), std::string::npos);
  EXPECT_TRUE(dir.exists("run/entity2vec.bern5"));
}

#ifdef KGSPARSE_MPI_BIN

RunResult run_mpi(const std::string& cwd, int processes, const std::vector<std::string>& args,
                  const ProcessControl& control = {}) {
  std::vector<std::string> argv{KGSPARSE_MPIRUN,       "-np",           std::to_string(processes), "--oversubscribe",
                                "--allow-run-as-root", KGSPARSE_MPI_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(cwd, argv, control);
}

// Process 1 killed at one of its partition writes ends the job; the same
// command with -resume, on 2 or 3 processes, gives the bytes of one process
// that was never stopped.
TEST(PartitionedContinue, AKilledProcessEndsTheJobAndAContinueGivesTheBytesOfNoStop) {
  const Shape& s = shape_named("bern, size 20");
  const DataSet d = make_data(s, 7);
  TempDir whole;
  d.write(whole);
  ASSERT_EQ(run_kgsparse(whole.path() + "/run", run_args(s)).status, 0);
  struct Case {
    int write;
    int continue_on;
  };
  for (const Case c : {Case{1, 2}, Case{6, 3}, Case{13, 2}}) {
    const std::string name = "process 1 stopped at its write " + std::to_string(c.write);
    TempDir dir;
    d.write(dir);
    ProcessControl stop;
    stop.env = {{"KGSPARSE_STOP_AT_WRITE", "kgsparse:" + std::to_string(c.write)}, {"KGSPARSE_STOP_RANK", "1"}};
    RunResult stopped = run_mpi(dir.path() + "/run", 2, run_args(s), stop);
    EXPECT_NE(stopped.status, 0) << name;
    EXPECT_NE(stopped.err.find("signal 9"), std::string::npos) << name << ": " << stopped.err;
    std::vector<std::string> again = run_args(s);
    again.push_back("-resume");
    RunResult continued = run_mpi(dir.path() + "/run", c.continue_on, again);
    ASSERT_EQ(continued.status, 0) << name << ": " << continued.err;
    expect_same_files(whole, dir, name);
  }
}

#endif

}  // namespace
