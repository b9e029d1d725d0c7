// A side task runs beside its caller, one at a time, in the order started;
// its failure reaches the caller at the wait (or at the next start), once,
// and a settle on the way out of another error drops it.
#include "util/side_task.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "util/error.h"

using namespace kgsparse;

namespace {

TEST(SideTask, RunsOneAfterAnotherAndHandsItsFailureToTheWait) {
  SideTask side;
  std::vector<int> done;
  for (int n = 0; n < 5; ++n) side.start([&done, n] { done.push_back(n); });
  side.wait();
  EXPECT_EQ(done, (std::vector<int>{0, 1, 2, 3, 4}));

  side.start([] { throw Error(ErrorKind::file, "rows: cannot write"); });
  try {
    side.wait();
    ADD_FAILURE() << "the failure did not come back";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "rows: cannot write");
    EXPECT_EQ(e.kind(), ErrorKind::file);
  }
  side.wait();  // taken once

  // A failure left running comes back at the next start, which then starts
  // nothing.
  side.start([] { throw std::runtime_error("first"); });
  bool second_ran = false;
  EXPECT_THROW(side.start([&] { second_ran = true; }), std::runtime_error);
  side.wait();
  EXPECT_FALSE(second_ran);

  side.start([] { throw std::runtime_error("dropped"); });
  side.settle();
  EXPECT_NO_THROW(side.wait());
}

}  // namespace
