// Threads that the system will not start: under an address-space limit
// that leaves room for a few stacks only, every place that starts threads
// throws an Error naming the thread, after joining the ones it started,
// instead of aborting or waiting for ever; work of fewer items than threads
// asked for starts no more threads than items, and still covers each once.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/parallel_for.h"
#include "support/sanitizers.h"
#include "util/error.h"
#include "util/worker_pool.h"

using namespace kgsparse;

namespace {

// The bytes of address space this process holds now.
long address_space() {
  long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  return pages * sysconf(_SC_PAGESIZE);
}

// What body did in a child process whose address space may grow by only
// spare bytes: 0 returned, 1 an Error that names the thread, 2 an Error of
// other words, 3 any other exception; 128 + n when signal n ended it
// (std::terminate's abort, or the alarm of a hang).
int in_limited_child(long spare, const std::function<void()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(20);
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(address_space() + spare);
    setrlimit(RLIMIT_AS, &limit);
    int code = 0;
    try {
      body();
    } catch (const Error& e) {
      code = std::string(e.what()).find("cannot start thread ") == 0 ? 1 : 2;
    } catch (...) {
      code = 3;
    }
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

constexpr long kFewStacks = 48L << 20;  // a few threads' stacks of 8 MB, not hundreds

using testing_support::kSanitized;

TEST(ThreadStart, ThreadsThatCannotStartAreAnErrorNotAnAbortOrAHang) {
  if (kSanitized) GTEST_SKIP() << "no address limit under a sanitizer";
  struct Case {
    const char* what;
    long spare;
    std::function<void()> body;
  };
  const std::vector<Case> cases = {
      {"a pool of 400", kFewStacks, [] { WorkerPool pool(400); }},
      {"a pool of 400 that runs", kFewStacks,
       [] {
         WorkerPool pool(400);
         pool.run([](int) {});
       }},
      {"400 threads for 1000 items", kFewStacks, [] { parallel_for(1000, 400, [](long) {}); }},
      {"a background task with no room for a stack", 1L << 20, [] { BackgroundTask task; }},
  };
  for (const Case& c : cases) EXPECT_EQ(in_limited_child(c.spare, c.body), 1) << c.what;
}

TEST(ThreadStart, NoMoreThreadsThanItemsAndEachItemOnce) {
  // Under the same limit, 400 threads asked for 3 items start 3 at most.
  if (!kSanitized) {
    const int status = in_limited_child(kFewStacks, [] {
      std::vector<std::atomic<int>> done(3);
      parallel_for(3, 400, [&](long n) { done[n].fetch_add(1); });
      for (const auto& d : done)
        if (d.load() != 1) throw Error("an item not done exactly once");
    });
    EXPECT_EQ(status, 0);
  }
  for (int threads : {1, 7, 300, 5000}) {
    std::vector<std::atomic<int>> done(300);
    parallel_for(300, threads, [&](long n) { done[n].fetch_add(1); });
    for (int n = 0; n < 300; ++n) EXPECT_EQ(done[n].load(), 1) << threads << " threads, item " << n;
  }
  parallel_for(0, 8, [&](long) { ADD_FAILURE() << "work for no item"; });
}

}  // namespace
