// Small on-disk fixtures and runs of the built program.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A fresh folder under the system's temporary folder, removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Writes text to path()/relative, creating folders on the way.
  void write(const std::string& relative, const std::string& text) const;
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;
  // Names of the files directly in path()/relative, sorted.
  std::vector<std::string> list(const std::string& relative = "") const;

 private:
  std::string path_;
};

std::string read_file(const std::string& path);

// Whether text holds part.
bool has(const std::string& text, const std::string& part);

// The trainer's "epoch:" lines of a standard output, in order.
std::vector<std::string> epoch_lines(const std::string& out);

struct RunResult {
  int status = -1;  // exit status, or -1 when killed by a signal
  int signal = 0;   // the signal that ended it, if any
  std::string out;
  std::string err;
};

// How a run is constrained or interrupted.
struct ProcessControl {
  long file_size_limit = 0;  // bytes per file (RLIMIT_FSIZE); 0: none
  int signal = 0;            // sent to the program signal_after_ms after
  int signal_after_ms = 0;   // its start, or after signal_after_file appears
  std::string signal_after_file;
  bool file_prefix = false;  // any file whose path starts with signal_after_file (temporary names)
  std::vector<std::pair<std::string, std::string>> env;  // set in the program's environment
  long address_space_limit = 0;  // bytes (RLIMIT_AS); 0: none
  long stack_limit = 0;          // bytes (RLIMIT_STACK, the size of each thread's stack); 0: as it is
  int alarm_seconds = 0;         // the program is ended by SIGALRM after this long; 0: never
};

// Runs the trainer with args in folder cwd.
RunResult run_kgsparse(const std::string& cwd, const std::vector<std::string>& args,
                       const ProcessControl& control = {});
// Runs any program (argv[0] a path) in folder cwd.
RunResult run_program(const std::string& cwd, const std::vector<std::string>& argv, const ProcessControl& control = {});

// Resets every global table and the global model to its state before main.
void reset_globals();

// A test that works on the globals: they stand as before main when it
// starts, and again when it ends, however it ends.
class GlobalsTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_globals(); }
  void TearDown() override { reset_globals(); }
};

// A data folder for the trainer under dir/data with a working folder dir/run.
struct DataSet {
  std::string entity2id;
  std::string relation2id;
  std::string train;
  std::string set_num_l;
  std::string set_num_r;
  std::string entity2vec;
  std::string relation2vec;
  void write(const TempDir& dir) const;
};

// Six entities e0 to e5 and two relations r0, r1; the given number of
// triples cycling through a few shapes; head patterns of two components per
// row, tail patterns of one; start vectors of 20 components.
DataSet small_data(int triples);

// The same with an id file of `entities` entities e0, e1, ...: their rows of
// the entity file make every epoch's entity file large and slow to write.
DataSet small_data_with_entities(int triples, int entities);

// Patterns where row i of every relation holds just i, for size 20.
std::string diagonal_patterns();

// The data folder DIR/data of a hand-built model of size 2: the given
// entities (one name each), the relation r, the training triple (a, r, b),
// the validation triples (a, r, c) and the negative (d, r, a), the test
// triple (b, r, c), and patterns whose rows all hold components 0 and 1.
void write_hand_data(const TempDir& dir, const std::vector<std::string>& entities);
