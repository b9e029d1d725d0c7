// Output files under a signal: a process that ends by SIGTERM while
// several of its threads create, write and drop files leaves none of their
// temporary files behind. Sets of files commit whole or not at all, and
// the temporary files of killed processes are cleared.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/fixture.h"
#include "util/atomic_file.h"
#include "util/error.h"

using namespace kgsparse;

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

// Three closed files, the first and the last over old ones, the middle one
// in a folder of its own.
struct ThreeFiles {
  explicit ThreeFiles(const TempDir& dir) {
    dir.write("a", "old a");
    dir.write("sub/b.keep", "");
    dir.write("c", "old c");
    for (const char* name : {"/a", "/sub/b", "/c"}) {
      files.push_back(std::make_unique<AtomicFile>(dir.path() + name));
      std::fputs("new", files.back()->get());
      files.back()->close();
    }
  }
  std::vector<AtomicFile*> all() const {
    std::vector<AtomicFile*> raw;
    for (const auto& f : files) raw.push_back(f.get());
    return raw;
  }
  std::vector<std::unique_ptr<AtomicFile>> files;
};

TEST(CommitAll, ARenameThatFailsHalfwayLeavesTheOldSet) {
  TempDir dir;
  ThreeFiles three(dir);
  // The middle file's temporary file vanishes: its rename fails after the
  // first file took its name.
  for (const std::string& name : dir.list("sub"))
    if (name.rfind("b.tmp.", 0) == 0) std::remove((dir.path() + "/sub/" + name).c_str());
  EXPECT_THROW(commit_all(three.all()), Error);
  EXPECT_EQ(dir.read("a"), "old a");
  EXPECT_FALSE(dir.exists("sub/b"));
  EXPECT_EQ(dir.read("c"), "old c");
  three.files.clear();
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"a", "c", "sub"}));
}

TEST(CommitAll, AFolderAtAnyNameChangesNothing) {
  for (const char* in_the_way : {"a", "sub/b", "c"}) {
    SCOPED_TRACE(in_the_way);
    TempDir dir;
    ThreeFiles three(dir);
    std::remove((dir.path() + "/" + in_the_way).c_str());
    dir.write(std::string(in_the_way) + "/inside", "");
    EXPECT_THROW(commit_all(three.all()), Error);
    for (const char* name : {"a", "c"})
      if (std::string(name) != in_the_way) {
        EXPECT_EQ(dir.read(name), "old " + std::string(name));
      }
    EXPECT_EQ(dir.exists("sub/b/inside"), std::string(in_the_way) == "sub/b");
  }
}

TEST(CommitAll, TheWholeSetTakesItsNames) {
  TempDir dir;
  ThreeFiles three(dir);
  commit_all(three.all());
  for (const char* name : {"a", "sub/b", "c"}) EXPECT_EQ(dir.read(name), "new");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"a", "c", "sub"}));
}

TEST(StaleTemporaryFiles, OnlyThoseOfEndedProcessesGo) {
  TempDir dir;
  const pid_t ended = fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) _exit(0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  const std::string dead = std::to_string(ended), alive = std::to_string(getpid());
  dir.write("model.tmp." + dead + ".3", "left by a killed run");
  dir.write("model.tmp." + alive + ".4", "being written");
  dir.write("model.tmp.x1.4", "not one of ours");
  dir.write("notes.tmp." + dead, "not one of ours");
  dir.write("folder.tmp." + dead + ".5/inside", "a folder stays");
  dir.write("kept.tmp." + dead + ".6", "not one this folder's writer names");
  remove_stale_temporary_files(dir.path(), [](const std::string& name) { return name != "kept"; });
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"folder.tmp." + dead + ".5", "kept.tmp." + dead + ".6",
                                                  "model.tmp." + alive + ".4", "model.tmp.x1.4", "notes.tmp." + dead}));
}

}  // namespace
