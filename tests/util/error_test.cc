// An error's kind reaches whoever ran the program: report_errors writes it
// into the file the environment names, the first failure's kind only.
#include "util/error.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <system_error>

#include "support/fixture.h"
#include "util/folder_lock.h"

using namespace kgsparse;

namespace {

// run_body has the signature of a main function and no room for a parameter of its own, so
// kind_after leaves the body here just before report_errors calls it.
int (*current_body)() = nullptr;
int run_body(int, char**) { return current_body(); }

// The kind file after report_errors ran body, starting from before.
std::string kind_after(int (*body)(), const std::string& before = "") {
  TempDir dir;
  const std::string path = dir.path() + "/kind";
  // An empty before means no kind file at all, not an empty one, so a run that writes nothing
  // comes back as "(none)".
  if (!before.empty()) dir.write("kind", before);
  setenv(kErrorKindVariable, path.c_str(), 1);
  current_body = body;
  testing::internal::CaptureStderr();
  const int status = report_errors(run_body, 0, nullptr);
  const std::string said = testing::internal::GetCapturedStderr();
  // The environment belongs to the whole process; left set, later calls of report_errors would
  // still be pointed at this path.
  unsetenv(kErrorKindVariable);
  EXPECT_EQ(status, 1) << said;
  return dir.exists("kind") ? dir.read("kind") : "(none)";
}

TEST(ErrorKinds, ReachTheFileTheEnvironmentNames) {
  struct Case {
    const char* what;
    int (*body)();
    const char* kind;
  };
  const Case cases[] = {
      {"a plain error", [] () -> int { throw Error("-size: 'x' is not a number"); }, "input"},
      {"a missing file", [] () -> int { require_regular_file("/nonexistent/train.txt"); return 0; }, "file"},
      {"a folder in use", [] () -> int {
         TempDir dir;
         FolderLock held(dir.path());
         // The second lock is the one expected to throw, while held still has the folder. If it
         // did not, the body would return 0 and the status check in kind_after would fail.
         FolderLock again(dir.path());
         return 0;
       }, "state"},
      {"memory", [] () -> int { throw std::bad_alloc(); }, "resources"},
      {"a thread that cannot start", [] () -> int {
         throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
       }, "resources"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(kind_after(c.body), c.kind);
  }
}

TEST(ErrorKinds, TheFirstFailureOfAPipelineKeepsItsKind) {
  // An Error built from a text alone has the kind input, so reading "file" back shows that the
  // entry already there was not replaced.
  EXPECT_EQ(kind_after([] () -> int { throw Error("the import step failed"); }, "file"), "file");
}

TEST(ErrorKinds, NamesReadBackAndUnknownNamesAreInput) {
  for (ErrorKind kind : {ErrorKind::input, ErrorKind::file, ErrorKind::state, ErrorKind::interrupted,
                         ErrorKind::resources})
    EXPECT_EQ(kind_of_name(kind_name(kind)), kind);
  EXPECT_EQ(kind_of_name("nonsense"), ErrorKind::input);
  EXPECT_EQ(Error("x").kind(), ErrorKind::input);
}

}  // namespace
