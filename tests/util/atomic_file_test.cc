// Output files under a signal: a process that ends by SIGTERM while
// several of its threads create, write and drop files leaves none of their
// temporary files behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/fixture.h"
#include "util/atomic_file.h"

namespace {

// In a child: threads that make files without end, most of them dropped
// unfinished, some committed.
[[noreturn]] void make_files_until_killed(const std::string& folder) {
  remove_temporary_files_on_signal();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([folder, t] {
      for (long n = 0;; ++n) {
        AtomicFile file(folder + "/f" + std::to_string(t) + "." + std::to_string(n % 50));
        std::fputs("some text\n", file.get());
        if (n % 16 == 0) {
          std::fflush(file.get());
          file.commit();
        }
      }
    });
  for (std::thread& thread : threads) thread.join();
  _exit(0);
}

TEST(AtomicFile, ASignalWhileThreadsMakeFilesLeavesNoTemporaryFile) {
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    TempDir dir;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) make_files_until_killed(dir.path());
    usleep(2000 + 500 * (round % 10));
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    for (const std::string& name : dir.list()) EXPECT_EQ(name.find(".tmp."), std::string::npos) << name;
  }
}

}  // namespace
