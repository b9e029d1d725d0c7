// What the import takes is what the files say, or a refusal naming the file
// and line: names that are not UTF-8, names that --spaces-to would make
// into others, and lines longer than any triple, refused while they are
// read rather than once held.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/sanitizers.h"

namespace {

RunResult import(const TempDir& dir, std::vector<std::string> args, long address_space_limit = 0) {
  args.insert(args.begin(), std::string(KGSPARSE_TOOLS_DIR) + "/kgsparse-import");
  ProcessControl control;
  control.address_space_limit = address_space_limit;
  return run_program(dir.path(), args, control);
}

TEST(ImportInputs, NamesThatAreNotUtf8AreRefusedWithTheirPlace) {
  struct Case {
    const char* what;
    std::string train;
    const char* said;  // after "kgsparse-import: error: raw/train.txt:"
  };
  const std::vector<Case> cases = {
      {"Latin-1", "a\tr\tb\ncaf\xe9\tr\tb\n", "2: the head 'caf\\xe9' is not UTF-8 text"},
      {"an overlong slash", "a\tr\tb\na\tr\tx\xc0\xaf\n", "2: the tail 'x\\xc0\\xaf' is not UTF-8 text"},
      {"a surrogate", "a\tr\xed\xa0\x80\tb\n", "1: the relation 'r\\xed\\xa0\\x80' is not UTF-8 text"},
      {"a cut character", "a\tr\tb\n\nb\tr\t\xe6\x97\n", "3: the tail '\\xe6\\x97' is not UTF-8 text"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("raw/train.txt", c.train);
    RunResult run = import(dir, {"--input", "raw", "--output", "data"});
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_NE(run.err.find(std::string("kgsparse-import: error: raw/train.txt:") + c.said), std::string::npos)
        << c.what << ": " << run.err;
    EXPECT_FALSE(dir.exists("data/entity2id.txt")) << c.what;
  }
  // Names of the numbered layout too; and UTF-8 of any plane goes in as it is.
  TempDir numbered;
  numbered.write("raw/entity2id.txt", "2\nx\t0\nna\xefve\t1\n");
  numbered.write("raw/relation2id.txt", "1\nr\t0\n");
  numbered.write("raw/train2id.txt", "1\n0 1 0\n");
  RunResult refused = import(numbered, {"--input", "raw", "--output", "data", "--format", "numbered"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("raw/entity2id.txt: the name 'na\\xefve' is not UTF-8 text"), std::string::npos)
      << refused.err;
  TempDir good;
  good.write("raw/train.txt", "caf\xc3\xa9\tr\t\xe6\x97\xa5\xe6\x9c\xac\n\xf0\x9f\x8c\x8d\tr\tcaf\xc3\xa9\n");
  RunResult taken = import(good, {"--input", "raw", "--output", "data"});
  ASSERT_EQ(taken.status, 0) << taken.err;
  EXPECT_EQ(good.read("data/entity2id.txt"), "caf\xc3\xa9\t0\n\xe6\x97\xa5\xe6\x9c\xac\t1\n\xf0\x9f\x8c\x8d\t2\n");
}

TEST(ImportInputs, SpacesToNeverMergesANameWithAnother) {
  struct Case {
    const char* what;
    std::string train, valid;
    const char* said;  // empty: imported
  };
  const std::vector<Case> cases = {
      {"an entity given as the rewriting makes it", "e 0\tr\tb\na\tr\te_0\n", "",
       "raw/train.txt:1: --spaces-to '_' makes 'e_0' of a name with spaces, and raw/train.txt:2 gives 'e_0' as it "
       "stands: the two would become one entity"},
      {"the name as given first", "e_0\tr\tb\n", "a\tr\te 0\t1\n",
       "raw/valid.txt:1: --spaces-to '_' makes 'e_0' of a name with spaces, and raw/train.txt:1 gives 'e_0'"},
      {"a relation", "a\tlives in\tb\na\tlives_in\tc\n", "", "the two would become one relation"},
      {"an entity and a relation of the same text", "a\tx_y\tb\nx y\tr\tb\n", "", nullptr},
      {"two names with spaces alike", "e 0\tr\tb\na\tr\te 0\n", "", nullptr},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("raw/train.txt", c.train);
    if (!c.valid.empty()) dir.write("raw/valid.txt", c.valid);
    RunResult run = import(dir, {"--input", "raw", "--output", "data", "--spaces-to", "_"});
    if (c.said == nullptr) {
      EXPECT_EQ(run.status, 0) << c.what << ": " << run.err;
      continue;
    }
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << c.what << ": " << run.err;
    EXPECT_FALSE(dir.exists("data/entity2id.txt")) << c.what;
  }
}

TEST(ImportInputs, AHugeLineIsRefusedWhileItIsRead) {
  // 40 MB on one line, read within 32 MB of address space: the line is
  // refused once it is longer than any triple, never held whole.
  TempDir dir;
  dir.write("raw/train.txt", "a\tr\tb\na\tr\t" + std::string(40L << 20, 'x') + "\n");
  const long limit = testing_support::kSanitized ? 0 : 32L << 20;  // no address limit under a sanitizer
  RunResult run = import(dir, {"--input", "raw", "--output", "data"}, limit);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("kgsparse-import: error: raw/train.txt:2: a line of more than 400000 bytes"),
            std::string::npos)
      << run.err;
  // The longest names the trainer takes still fit on one line.
  const std::string longest(99999, 'n');
  dir.write("raw/train.txt", longest + "\t" + longest + "\t" + longest + "x\n" + longest + "\t" + longest + "\tb\n");
  RunResult taken = import(dir, {"--input", "raw", "--output", "data"});
  EXPECT_EQ(taken.status, 1);  // the third name is one byte too long, and said so, not the line
  EXPECT_NE(taken.err.find("raw/train.txt:1: a name of 100000 characters"), std::string::npos) << taken.err;
  dir.write("raw/train.txt", longest + "\t" + longest + "\t" + longest + "\n");
  taken = import(dir, {"--input", "raw", "--output", "data"});
  EXPECT_EQ(taken.status, 0) << taken.err;
}

}  // namespace
