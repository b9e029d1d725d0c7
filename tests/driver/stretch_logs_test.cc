// A training stretch's logs under kgsparse-run's MPI service: the first
// process's standard output and error go to the logs while the stretch
// trains and come back after; logs that cannot be opened are an error that
// leaves no descriptor open behind it.
#include "driver/stretch_logs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "support/fixture.h"
#include "util/error.h"

using namespace kgsparse;

namespace {

// Counts the entries of /proc/self/fd. The iterator's own descriptor is among them, so the number
// means something only when compared with another call of this function.
int open_descriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Two descriptors open on one file give the same inode, which shows where a descriptor points
// without writing to it. If fstat fails, the zeroed struct makes the result 0.
ino_t inode_of(int fd) {
  struct stat st {};
  fstat(fd, &st);
  return st.st_ino;
}

TEST(StretchLogs, OutputGoesToTheLogsAndComesBack) {
  TempDir dir;
  dir.write("out.log", "");
  dir.write("err.log", "");
  const ino_t out_before = inode_of(STDOUT_FILENO), err_before = inode_of(STDERR_FILENO);
  const int open_before = open_descriptors();
  {
    // The enclosing block sets the lifetime of logs: the checks after it need the destructor to
    // have put both descriptors back.
    const StretchLogs logs(dir.path() + "/out.log", dir.path() + "/err.log");
    // Nothing flushes here, so the text may still sit in a buffer when the block ends; the read of
    // out.log below then depends on it being written out before the descriptor changes back.
    std::cout << "epoch: 0 1.5\n";
    std::fprintf(stderr, "kgsparse: seed 7\n");
    struct stat log {};
    stat((dir.path() + "/out.log").c_str(), &log);
    EXPECT_EQ(inode_of(STDOUT_FILENO), log.st_ino);
  }
  EXPECT_EQ(dir.read("out.log"), "epoch: 0 1.5\n");
  EXPECT_EQ(dir.read("err.log"), "kgsparse: seed 7\n");
  EXPECT_EQ(inode_of(STDOUT_FILENO), out_before);
  EXPECT_EQ(inode_of(STDERR_FILENO), err_before);
  EXPECT_EQ(open_descriptors(), open_before);
}

TEST(StretchLogs, LogsThatCannotBeOpenedLeaveNoDescriptorOpen) {
  TempDir dir;
  dir.write("log", "");
  const std::string there = dir.path() + "/log", missing = dir.path() + "/missing/log";
  // With the good path on either side, one case fails while the other log is already open,
  // whichever of the two is opened first.
  const std::pair<std::string, std::string> cases[] = {{there, missing}, {missing, there}, {missing, missing}};
  const ino_t out_before = inode_of(STDOUT_FILENO);
  for (const auto& [out, err] : cases) {
    const int open_before = open_descriptors();
    try {
      const StretchLogs logs(out, err);
      ADD_FAILURE() << out << ", " << err << ": opened";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(missing + ": cannot write the stretch's logs"), std::string::npos)
          << e.what();
    }
    EXPECT_EQ(open_descriptors(), open_before) << out << ", " << err;
    EXPECT_EQ(inode_of(STDOUT_FILENO), out_before);
  }
}

}  // namespace
