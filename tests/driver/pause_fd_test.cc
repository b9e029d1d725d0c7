// The trainer's -pause-fd: after each stretch it says where it paused and
// hands the epoch's model over on the socket, and goes on or stops as told.
// Going on writes the files, checkpoints and run.json of runs continued
// with -resume; a stop, a closed socket or a driver gone end it as a run of
// the epochs so far; a wrong answer is an error, never a wait.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "model/epoch_files.h"
#include "support/fixture.h"
#include "util/pause_channel.h"

using namespace kgsparse;

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kSettings{"-seed",       "5", "-margin", "3",      "-batches", "10",
                                         "-save-every", "2", "-method", "0",      "-output",  "out",
                                         "-threads",    "2", "-size",   "20"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Every file of the folder with its bytes.
std::map<std::string, std::string> files_of(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file()) files[entry.path().filename().string()] = read_file(entry.path().string());
  return files;
}

void expect_same_files(const std::map<std::string, std::string>& got, const std::map<std::string, std::string>& want) {
  std::vector<std::string> got_names, want_names;
  for (const auto& [name, bytes] : got) got_names.push_back(name);
  for (const auto& [name, bytes] : want) want_names.push_back(name);
  ASSERT_EQ(got_names, want_names);
  for (const auto& [name, bytes] : want) EXPECT_TRUE(got.at(name) == bytes) << name << " differs";
}

// A trainer started in cwd with -pause-fd on one end of a socket pair; the
// other end is ours. It is ended by SIGALRM should it ever wait for good.
class PausingTrainer {
 public:
  PausingTrainer(const std::string& cwd, std::vector<std::string> args) : cwd_(cwd) {
    int pair[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    args = with(args, {"-pause-fd", std::to_string(pair[1])});
    pid_ = fork();
    if (pid_ == 0) {
      close(pair[0]);
      alarm(120);
      if (chdir(cwd.c_str()) != 0) _exit(127);
      const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(err, 2);
      std::vector<char*> argv{const_cast<char*>(KGSPARSE_BIN)};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(pair[1]);
    socket_ = pair[0];
    // Our reads give up rather than wait for good.
    struct timeval limit = {120, 0};
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~PausingTrainer() {
    close_socket();
    if (pid_ > 0) wait_end();
  }

  std::string line() { return receive_line(socket_).value_or("(the end)"); }
  // The model after the pause line: the bytes of the binary copy it stands for.
  std::string model() {
    std::string bytes;
    char block[65536];
    // The header says the shape, and so how much follows.
    bytes = take(32 + 64, block);
    std::int64_t shape[4];
    std::memcpy(shape, bytes.data() + 32, sizeof shape);
    const std::int64_t values = (shape[2] + shape[1]) * shape[3] + 2 * shape[2] * shape[3] * shape[3];
    return bytes + take(static_cast<std::size_t>(values * 8 + 8), block);
  }
  void say(const std::string& text) { send_text(socket_, text); }
  void close_socket() {
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
  }
  // The trainer's end: its exit status, or -1 when a signal ended it.
  int wait_end() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string out() const { return read_file(cwd_ + "/stdout.txt"); }
  std::string err() const { return read_file(cwd_ + "/stderr.txt"); }

 private:
  std::string take(std::size_t count, char* block) {
    std::string bytes;
    while (bytes.size() < count) {
      const ssize_t got = recv(socket_, block, std::min<std::size_t>(65536, count - bytes.size()), 0);
      if (got <= 0) break;
      bytes.append(block, static_cast<std::size_t>(got));
    }
    return bytes;
  }
  std::string cwd_;
  pid_t pid_ = -1;
  int socket_ = -1;
};

// The doubles of a binary model after its header: those of the sent model
// and of the file are the same values (the header's text sizes aside).
std::string values_of(const std::string& binary) { return binary.substr(32 + 64); }

// Three stretches (to 4, 8 and 11 epochs) by one trainer that pauses,
// against three runs, the second and third continued with -resume: after
// each stretch the same folder, the model handed over is the saved epoch's
// binary copy, and the console's epoch lines follow on.
TEST(PauseFd, StretchesThatGoOnAreTheRunsContinuedFromTheCheckpoint) {
  TempDir apart_dir, paused_dir;
  small_data_with_entities(2000, 300).write(apart_dir);
  small_data_with_entities(2000, 300).write(paused_dir);
  const std::vector<int> ends{4, 8, 11};
  std::vector<std::map<std::string, std::string>> apart;
  std::string apart_epochs, first_out;
  for (std::size_t n = 0; n < ends.size(); ++n) {
    std::vector<std::string> args = with(kSettings, {"-epochs", std::to_string(ends[n])});
    if (n > 0) args.push_back("-resume");
    RunResult r = run_kgsparse(apart_dir.path() + "/run", args);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& line : epoch_lines(r.out)) apart_epochs += line + "\n";
    if (n == 0) first_out = r.out;
    apart.push_back(files_of(apart_dir.path() + "/run/out"));
  }
  PausingTrainer trainer(paused_dir.path() + "/run", with(kSettings, {"-epochs", "4"}));
  for (std::size_t n = 0; n < ends.size(); ++n) {
    SCOPED_TRACE(testing::Message() << "stretch to " << ends[n] << " epochs");
    const int last = ends[n] - 1;
    ASSERT_EQ(trainer.line(), "paused " + std::to_string(last)) << trainer.err();
    const std::string model = trainer.model();
    expect_same_files(files_of(paused_dir.path() + "/run/out"), apart[n]);
    const std::string file = apart[n].at(epoch_file::name(epoch_file::kModel, "unif", last));
    EXPECT_TRUE(values_of(model) == values_of(file)) << "the model handed over is not the saved one";
    trainer.say(n + 1 < ends.size() ? "continue " + std::to_string(ends[n + 1]) + "\n" : "stop\n");
  }
  ASSERT_EQ(trainer.wait_end(), 0) << trainer.err();
  expect_same_files(files_of(paused_dir.path() + "/run/out"), apart.back());
  std::string paused_epochs;
  for (const std::string& line : epoch_lines(trainer.out())) paused_epochs += line + "\n";
  EXPECT_EQ(paused_epochs, apart_epochs);
  // The console otherwise is the first run's: settings and loading lines once.
  EXPECT_EQ(trainer.out().substr(0, trainer.out().find("epoch:")), first_out.substr(0, first_out.find("epoch:")));
}

// "stop", a socket closed after the pause line or before the model was
// read, and a driver that ended: each ends the run cleanly as the run of 4
// epochs, with its files.
TEST(PauseFd, AStopOrAClosedSocketEndsTheRunAsItsLastStretch) {
  TempDir reference;
  small_data_with_entities(2000, 300).write(reference);
  RunResult plain = run_kgsparse(reference.path() + "/run", with(kSettings, {"-epochs", "4"}));
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::map<std::string, std::string> expected = files_of(reference.path() + "/run/out");
  enum class End { stop, closed_after_model, closed_before_model, closed_at_once };
  for (End end : {End::stop, End::closed_after_model, End::closed_before_model, End::closed_at_once}) {
    SCOPED_TRACE(testing::Message() << "case " << static_cast<int>(end));
    TempDir dir;
    small_data_with_entities(2000, 300).write(dir);
    PausingTrainer trainer(dir.path() + "/run", with(kSettings, {"-epochs", "4"}));
    if (end != End::closed_at_once) {
      ASSERT_EQ(trainer.line(), "paused 3") << trainer.err();
      if (end != End::closed_before_model) trainer.model();
      if (end == End::stop) trainer.say("stop\n");
    }
    trainer.close_socket();
    ASSERT_EQ(trainer.wait_end(), 0) << trainer.err();
    expect_same_files(files_of(dir.path() + "/run/out"), expected);
    EXPECT_EQ(epoch_lines(trainer.out()), epoch_lines(plain.out));
  }
}

// An answer that is neither "stop" nor "continue N" with N above the
// epochs so far ends the run with an error that names it; -pause-fd takes
// only a stream socket, and no partitioned run.
TEST(PauseFd, AWrongAnswerOrDescriptorIsAnError) {
  for (const std::string answer : {"continue 4", "continue 2", "go on", "continue -8"}) {
    SCOPED_TRACE(answer);
    TempDir dir;
    small_data_with_entities(2000, 300).write(dir);
    PausingTrainer trainer(dir.path() + "/run", with(kSettings, {"-epochs", "4"}));
    ASSERT_EQ(trainer.line(), "paused 3") << trainer.err();
    trainer.model();
    trainer.say(answer + "\n");
    EXPECT_EQ(trainer.wait_end(), 1);
    EXPECT_NE(trainer.err().find("kgsparse: error: -pause-fd: '" + answer + "' is neither"), std::string::npos)
        << trainer.err();
  }
  TempDir dir;
  small_data_with_entities(2000, 300).write(dir);
  // Descriptor 0 of run_kgsparse is /dev/null; 999 is not open.
  for (const char* fd : {"0", "999"}) {
    RunResult r = run_kgsparse(dir.path() + "/run", with(kSettings, {"-epochs", "4", "-pause-fd", fd}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(std::string("-pause-fd: descriptor ") + fd + " is not an open stream socket"),
              std::string::npos)
        << r.err;
  }
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  RunResult partitioned = run_kgsparse(
      dir.path() + "/run", {"-epochs", "4", "-partitions", "2", "-output", "p", "-pause-fd", std::to_string(pair[1])});
  EXPECT_EQ(partitioned.status, 1);
  EXPECT_NE(partitioned.err.find("-partitions: a partitioned run ends after its last round (-pause-fd)"),
            std::string::npos)
      << partitioned.err;
  close(pair[0]);
  close(pair[1]);
}

}  // namespace
