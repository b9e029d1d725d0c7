// kgsparse-export: named vectors and NumPy files that read back, and an export
// that fails at any file leaves the old one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "export/npy_file.h"
#include "support/fixture.h"
#include "support/run_fixture.h"

using namespace kgsparse;

namespace {

namespace fs = std::filesystem;

TEST(ExportTool, NamedVectorsAndNumPyFilesReadBack) {
  TempDir dir;
  write_hand_run(dir);
  RunResult run = tool("kgsparse-export", dir.path(), {"--run=run", "--output", "out"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(dir.read("out/metadata.tsv"), "a\nb\nc\nd\n");
  EXPECT_EQ(dir.read("out/vectors.tsv"), "0\t0\n1\t0\n0.5\t0\n0\t3\n");
  EXPECT_EQ(dir.read("out/entities.w2v.txt"), "4 2\na 0 0\nb 1 0\nc 0.5 0\nd 0 3\n");
  std::vector<long> shape;
  std::vector<double> values = read_npy(dir.path() + "/out/entity_vectors.npy", shape);
  EXPECT_EQ(shape, (std::vector<long>{4, 2}));
  EXPECT_EQ(values, (std::vector<double>{0, 0, 1, 0, 0.5, 0, 0, 3}));
  values = read_npy(dir.path() + "/out/A_h.npy", shape);
  EXPECT_EQ(shape, (std::vector<long>{1, 2, 2}));
  EXPECT_EQ(values, (std::vector<double>{1, 0, 0, 1}));
  const std::string bytes = dir.read("out/relation_vectors.npy");
  EXPECT_EQ(bytes.substr(0, 6), "\x93NUMPY");
  EXPECT_EQ((bytes.size() - 2 * sizeof(double)) % 64, 0u);  // the header pads to 64 bytes
}

// An export that cannot write one of its files, whichever it is, leaves
// the export before it whole: no file of one epoch beside another's.
TEST(ExportTool, AnExportThatFailsAtAnyFileLeavesTheOldOne) {
  TempDir dir;
  write_hand_run(dir);
  ASSERT_EQ(tool("kgsparse-export", dir.path(), {"--run=run", "--output", "out"}).status, 0);
  const std::vector<std::string> names = dir.list("out");
  ASSERT_EQ(names.size(), 10u);
  for (const std::string& blocked : names) {
    SCOPED_TRACE(blocked);
    TempDir copy;
    fs::copy(dir.path(), copy.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // Another model in the run, so that a whole export would differ.
    copy.write("run/entity2vec.bern5", "9\t9\t\n9\t9\t\n9\t9\t\n9\t9\t\n");
    fs::remove(copy.path() + "/out/" + blocked);
    copy.write("out/" + blocked + "/in-the-way", "");
    RunResult failed = tool("kgsparse-export", copy.path(), {"--run=run", "--output", "out"});
    EXPECT_EQ(failed.status, 1) << failed.err;
    for (const std::string& name : names)
      if (name != blocked) {
        EXPECT_EQ(copy.read("out/" + name), dir.read("out/" + name)) << name;
      }
    EXPECT_EQ(copy.list("out"), names);
  }
}

}  // namespace
