// The progress channel that a caller hands down (KGSPARSE_PROGRESS_FD)
// never holds up or ends a program: a pipe that nobody reads drops the
// progress lines, one whose reader has gone ends them, each said once on
// standard error, and the program's files are those of a run without it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fixture.h"

namespace {

// How many times text occurs in what.
int count_of(const std::string& what, const std::string& text) {
  int n = 0;
  for (std::size_t at = what.find(text); at != std::string::npos; at = what.find(text, at + 1)) ++n;
  return n;
}

// A pipe whose write end the programs inherit; its read end stays with the
// test (or is closed at once, for a reader that has gone).
struct ProgressPipe {
  int read_end = -1;
  int write_end = -1;
  explicit ProgressPipe(bool reader_gone) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    read_end = fds[0];
    write_end = fds[1];
    fcntl(write_end, F_SETFD, 0);
    if (reader_gone) {
      close(read_end);
      read_end = -1;
      return;
    }
    // Full before the program starts, through a description of its own:
    // the one the program inherits still waits when the pipe is full.
    const int filler = open(("/proc/self/fd/" + std::to_string(write_end)).c_str(), O_WRONLY | O_NONBLOCK);
    const std::string block(4096, 'x');
    while (filler >= 0 && write(filler, block.data(), block.size()) > 0) {
    }
    if (filler >= 0) close(filler);
  }
  ~ProgressPipe() {
    if (read_end >= 0) close(read_end);
    if (write_end >= 0) close(write_end);
  }
};

TEST(ProgressChannel, AFullOrClosedChannelNeverStopsAProgram) {
  TempDir dir;
  small_data(200).write(dir);
  struct Program {
    const char* name;
    std::vector<std::string> argv;  // the output folder follows
    std::string cwd;
    const char* output_option;
    const char* file;  // in the output folder
  };
  const std::vector<Program> programs = {
      {"the trainer",
       {KGSPARSE_BIN, "-seed", "7", "-epochs", "300", "-batches", "40", "-threads", "1", "-save-every", "300"},
       dir.path() + "/run",
       "-output",
       "entity2vec.bern299"},
      {"kgsparse-init",
       {std::string(KGSPARSE_TOOLS_DIR) + "/kgsparse-init", "--data", "data", "--epochs", "300", "--threads", "1"},
       dir.path(),
       "--output",
       "entity2vec.bern"},
  };
  for (const Program& p : programs) {
    std::string plain;
    int runs = 0;
    auto run_into = [&](const ProcessControl& control, std::string& file) {
      const std::string output = "out" + std::to_string(runs++);
      std::vector<std::string> argv = p.argv;
      argv.insert(argv.end(), {p.output_option, output});
      std::filesystem::create_directories(p.cwd + "/" + output);
      RunResult run = run_program(p.cwd, argv, control);
      file = read_file(p.cwd + "/" + output + "/" + p.file);
      return run;
    };
    {
      ProcessControl control;
      control.alarm_seconds = 60;
      RunResult run = run_into(control, plain);
      ASSERT_EQ(run.status, 0) << p.name << ": " << run.err;
    }
    for (bool reader_gone : {false, true}) {
      ProgressPipe channel(reader_gone);
      ASSERT_GE(channel.write_end, 0);
      ProcessControl control;
      control.alarm_seconds = 60;  // a program that waits for ever ends as SIGALRM
      control.env = {{"KGSPARSE_PROGRESS_FD", std::to_string(channel.write_end)}};
      std::string file;
      RunResult run = run_into(control, file);
      const std::string what = std::string(p.name) + (reader_gone ? ", reader gone" : ", nobody reads");
      EXPECT_EQ(run.signal, 0) << what;
      ASSERT_EQ(run.status, 0) << what << ": " << run.err;
      const char* said = reader_gone ? "the progress channel was closed: no more progress lines"
                                     : "the progress channel is full: progress lines are dropped while it is";
      EXPECT_EQ(count_of(run.err, said), 1) << what << ": " << run.err;
      EXPECT_EQ(file, plain) << what;
    }
  }
}

}  // namespace
