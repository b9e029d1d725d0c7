// The install: every program lands in bin.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/fixture.h"

namespace {

namespace fs = std::filesystem;

TEST(Install, EveryProgramLandsInBin) {
  TempDir dir;
  // cmake --install wants a build tree, and the folder above KGSPARSE_BIN is given as that.
  const std::string build = fs::path(KGSPARSE_BIN).parent_path().string();
  // The prefix keeps the install inside the temporary folder, and the quotes hold paths with
  // spaces together.
  const std::string command = "cmake --install '" + build + "' --prefix '" + dir.path() + "' > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (const char* program : {"kgsparse", "kgsparse-import", "kgsparse-patterns", "kgsparse-init", "kgsparse-eval",
                              "kgsparse-predict", "kgsparse-export", "kgsparse-run"})
    EXPECT_TRUE(fs::exists(dir.path() + "/bin/" + program)) << program;
}

}  // namespace
