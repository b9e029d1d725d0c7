// kgsparse-import on small fixtures: both layouts in, the trainer's layout
// out, its table of names, its refusals, and a commit that fails anywhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/fixture.h"
#include "support/run_fixture.h"
#include "util/display_text.h"

using namespace kgsparse;

namespace {

TEST(Import, LabelledTriplesBecomeTheTrainersLayout) {
  TempDir dir;
  // The second row is split by spaces, one of them doubled, and a blank row follows it. The output
  // has to come out with single tabs and no blank row, yet still hold a r1 b twice, because
  // repeats are counted and not dropped.
  dir.write("raw/train.txt", "a\tr1\tb\nb r2  c\n\na\tr1\tb\n");
  dir.write("raw/valid.txt", "a\tr2\tc\t1\nc\tr2\ta\t-1\n");
  dir.write("raw/test.txt", "d\tr1\ta\t+1\nd\tr3\tb\t1\n");
  RunResult run = tool("kgsparse-import", dir.path(), {"--input", "raw", "--output", "data"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Only test.txt names d, and it still gets a number: entities of the held-out splits are
  // numbered along with those of training.
  EXPECT_EQ(dir.read("data/entity2id.txt"), "a\t0\nb\t1\nc\t2\nd\t3\n");
  EXPECT_EQ(dir.read("data/relation2id.txt"), "r1\t0\nr2\t1\nr3\t2\n");
  // A relation of the held-out triples alone has no category.
  EXPECT_NE(run.out.find("r3                                  0        0        0        0.00        0.00      none"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(dir.read("data/train.txt"), "a\tr1\tb\nb\tr2\tc\na\tr1\tb\n");
  EXPECT_EQ(dir.read("data/valid.txt"), "a\tr2\tc\t1\nc\tr2\ta\t-1\n");
  // The label +1 is written back as plain 1. This split has positives alone and keeps its label
  // column here, where valid.txt holds a negative; with no negative in either held-out split the
  // column is left out, as the last test on headers shows.
  EXPECT_EQ(dir.read("data/test.txt"), "d\tr1\ta\t1\nd\tr3\tb\t1\n");
  // All three rows count, the repeated a r1 b among them, and the final 1 matches that single
  // repeat.
  EXPECT_NE(run.out.find("train           3          0          1"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("entities of valid/test never seen in training: 1 (d)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("never seen in training: 1"), std::string::npos);
  // The repeat weighs on the averages too: r1 has 2 triples over 1 distinct head and 1 distinct
  // tail, so both ratios are 2 / 1 = 2.00 and the relation is classed N-N.
  EXPECT_NE(run.out.find("r1                                  2        1        1        2.00        2.00       N-N"),
            std::string::npos)
      << run.out;

  // A validation split named dev.txt serves when there is no valid.txt,
  // and only then.
  dir.write("dev/train.txt", "a\tr1\tb\n");
  dir.write("dev/dev.txt", "b\tr1\ta\t-1\n");
  RunResult dev = tool("kgsparse-import", dir.path(), {"--input", "dev", "--output", "data2"});
  ASSERT_EQ(dev.status, 0) << dev.err;
  EXPECT_EQ(dir.read("data2/valid.txt"), "b\tr1\ta\t-1\n");
  EXPECT_NE(dev.err.find("dev/dev.txt: the validation triples (there is no valid.txt)"), std::string::npos) << dev.err;
  // From here both names exist, with different triples in them, so the output tells which of the
  // two was read.
  dir.write("dev/valid.txt", "a\tr1\tb\t1\n");
  dev = tool("kgsparse-import", dir.path(), {"--input", "dev", "--output", "data2"});
  ASSERT_EQ(dev.status, 0) << dev.err;
  // This is the triple of valid.txt, not the reversed one of dev.txt, and its label 1 is gone
  // because no negative is left to tell it from.
  EXPECT_EQ(dir.read("data2/valid.txt"), "a\tr1\tb\n");
}

TEST(Import, NumberedLayoutWithNegativesAndColumnOrder) {
  TempDir dir;
  // The ids are listed out of order and one row uses a space for its tab. The output must be
  // sorted by id, so z with 1 comes before y with 2.
  dir.write("raw/entity2id.txt", "3\nx\t0\ny\t2\nz 1\n");
  dir.write("raw/relation2id.txt", "1\nlikes\t0\n");
  // The columns here are head, tail, relation, unlike the labelled layout: 0 2 0 means x likes y
  // and 2 1 0 means y likes z.
  dir.write("raw/train2id.txt", "2\n0 2 0\n2 1 0\n");
  dir.write("raw/test2id.txt", "1\n0 1 0\n");
  // Negatives come in a file of their own. The row 1 0 0 is z likes x, and it has to follow the
  // positives in test.txt with the label -1.
  dir.write("raw/test_neg2id.txt", "1\n1 0 0\n");
  RunResult run = tool("kgsparse-import", dir.path(), {"--input", "raw", "--output", "data", "--format", "numbered"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(dir.read("data/entity2id.txt"), "x\t0\nz\t1\ny\t2\n");
  EXPECT_EQ(dir.read("data/train.txt"), "x\tlikes\ty\ny\tlikes\tz\n");
  EXPECT_EQ(dir.read("data/test.txt"), "x\tlikes\tz\t1\nz\tlikes\tx\t-1\n");
  EXPECT_EQ(dir.read("data/valid.txt"), "");

  // A count line that the records do not bear out is refused, without
  // memory set aside for it.
  dir.write("huge/entity2id.txt", "1000000000\nx\t0\n");
  dir.write("huge/relation2id.txt", "1\nlikes\t0\n");
  dir.write("huge/train2id.txt", "1\n0 0 0\n");
  RunResult huge =
      tool("kgsparse-import", dir.path(), {"--input", "huge", "--output", "data3", "--format", "numbered"});
  EXPECT_EQ(huge.status, 1);
  EXPECT_NE(huge.err.find("huge/entity2id.txt: the count line says 1000000000, the file holds 1 records"),
            std::string::npos)
      << huge.err;

  dir.write("spaced/train.txt", "new york\tlies in\tusa\nparis\tlies in\tfrance\n");
  RunResult spaced = tool("kgsparse-import", dir.path(), {"--input", "spaced", "--output", "data4", "--spaces-to=_"});
  ASSERT_EQ(spaced.status, 0) << spaced.err;
  EXPECT_EQ(dir.read("data4/train.txt"), "new_york\tlies_in\tusa\nparis\tlies_in\tfrance\n");
  // The count is of occurrences, not of distinct names: new york once and lies in on each of the
  // two rows make 3.
  EXPECT_NE(spaced.err.find("spaced/train.txt: 3 names with spaces rewritten with '_'"), std::string::npos)
      << spaced.err;

  // A re-import of other data removes the patterns and start vectors made for the old.
  dir.write("data4/set_num_l.txt", "1 0\n");
  dir.write("data4/entity2vec.bern", "0.1\n");
  ASSERT_EQ(tool("kgsparse-import", dir.path(), {"--input", "spaced", "--output", "data4", "--spaces-to=_"}).status, 0);
  EXPECT_TRUE(dir.exists("data4/set_num_l.txt"));  // the same data again: kept
  dir.write("spaced/train.txt", "rome\tlies in\titaly\n");
  RunResult other = tool("kgsparse-import", dir.path(), {"--input", "spaced", "--output", "data4", "--spaces-to=_"});
  ASSERT_EQ(other.status, 0) << other.err;
  EXPECT_FALSE(dir.exists("data4/set_num_l.txt"));
  EXPECT_FALSE(dir.exists("data4/entity2vec.bern"));
  EXPECT_NE(other.err.find("data4: removed set_num_l.txt, entity2vec.bern, made for the data imported there before"),
            std::string::npos)
      << other.err;

  // With the order rht the first column is the relation, so r a b is read as head a, relation r,
  // tail b.
  dir.write("raw2/train.txt", "r a b\n");
  ASSERT_EQ(tool("kgsparse-import", dir.path(), {"--input", "raw2", "--output", "data2", "--order", "rht"}).status, 0);
  EXPECT_EQ(dir.read("data2/train.txt"), "a\tr\tb\n");
}

// The import's relation table keeps its columns for names of any script,
// and a name's control characters are shown, not sent to the terminal.
TEST(Import, TableAlignsUnicodeNamesAndEscapesControlCharacters) {
  TempDir dir;
  // The accented letter takes two bytes but one column on screen, and the third name carries an
  // escape byte. Padding by bytes would shift the second row, and padding by the raw name would
  // shift the third.
  dir.write("raw/train.txt", "a\tr1\tb\nb\tcaf\xc3\xa9\tc\nc\tbad\x1b[2J\ta\n");
  RunResult run = tool("kgsparse-import", dir.path(), {"--input", "raw", "--output", "data"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
  std::istringstream lines(run.out);
  std::vector<std::size_t> columns;
  // Each relation has exactly one triple, so the first " 1 " in its row is the triple count, and
  // the width of the text before it is the column where the counts start. The space after each
  // name makes sure the whole name was matched.
  for (std::string line; std::getline(lines, line);)
    for (const char* name : {"r1 ", "caf\xc3\xa9 ", "bad\\x1b[2J "})
      if (line.rfind(name, 0) == 0) columns.push_back(display_width(line.substr(0, line.find(" 1 "))));
  // One row per name must have been found; the assertion also guards the indexing below.
  ASSERT_EQ(columns.size(), 3u) << run.out;
  EXPECT_EQ(columns[0], columns[1]) << run.out;
  EXPECT_EQ(columns[0], columns[2]) << run.out;
}

// A re-import that cannot replace one of its files, whichever it is,
// leaves every old file of the data folder as it was.
TEST(Import, ACommitThatFailsAtAnyFileLeavesTheOldFolder) {
  for (const char* blocked : {"entity2id.txt", "relation2id.txt", "train.txt", "valid.txt", "test.txt"}) {
    SCOPED_TRACE(blocked);
    TempDir dir;
    dir.write("raw/train.txt", "a\tr1\tb\nb\tr2\tc\n");
    dir.write("raw/valid.txt", "a\tr2\tc\n");
    dir.write("raw/test.txt", "b\tr1\ta\n");
    ASSERT_EQ(tool("kgsparse-import", dir.path(), {"--input", "raw", "--output", "data"}).status, 0);
    // The snapshot pairs each name with its content, so a changed, lost or added file shows up in
    // a single comparison.
    std::vector<std::string> before;
    for (const std::string& name : dir.list("data")) before.push_back(name + ":" + dir.read("data/" + name));
    // The new data shares no name with the old, so a file that had been replaced before the
    // failure would differ from its snapshot.
    dir.write("raw/train.txt", "x\tr9\ty\n");
    std::filesystem::remove(dir.path() + "/data/" + blocked);
    // A folder now stands where the file was. A plain file cannot be renamed over a folder, and
    // the entry inside keeps the folder from being removed as an empty one.
    dir.write(std::string("data/") + blocked + "/in-the-way", "");
    RunResult failed = tool("kgsparse-import", dir.path(), {"--input", "raw", "--output", "data"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find(std::string(blocked) + ": cannot replace with the new file: a folder stands at its name"),
              std::string::npos)
        << failed.err;
    std::vector<std::string> after;
    for (const std::string& name : dir.list("data"))
      if (name != blocked) after.push_back(name + ":" + dir.read("data/" + name));
    // The blocked name was left out of the second list, being a folder now, so it has to leave the
    // first as well.
    std::erase_if(before, [&](const std::string& f) { return f.rfind(std::string(blocked) + ":", 0) == 0; });
    EXPECT_EQ(after, before);
  }
}

// Odd input that would import silently wrong is reported: a header line,
// a split under a name the import does not read, a split that is missing.
TEST(Import, ReportsAHeaderAndFilesItDoesNotRead) {
  TempDir dir;
  // The header has three fields like any triple, so nothing in its shape makes it an error: it can
  // only be warned about.
  dir.write("raw/train.txt", "head\trelation\ttail\na\tr\tb\nb\tr\tc\n");
  dir.write("raw/validation.txt", "a\tr\tc\t1\n");
  dir.write("raw/test.txt", "head\trelation\ttail\tlabel\nc\tr\ta\t1\n");
  RunResult plain = tool("kgsparse-import", dir.path(), {"--input", "raw", "--output", "data"});
  // The header of test.txt is no triple with a label: refused until --header.
  EXPECT_EQ(plain.status, 1);
  EXPECT_NE(plain.err.find("raw/test.txt:1: label 'label' is neither 1 nor -1"), std::string::npos) << plain.err;
  dir.write("raw/test.txt", "c\tr\ta\t1\n");
  RunResult warned = tool("kgsparse-import", dir.path(), {"--input", "raw", "--output", "data"});
  ASSERT_EQ(warned.status, 0) << warned.err;
  for (const char* said : {"kgsparse-import: warning: raw/train.txt:1: 'head relation tail' looks like a header",
                           "kgsparse-import: warning: raw/validation.txt: not read",
                           "kgsparse-import: warning: raw: no validation split (valid.txt or dev.txt)"})
    EXPECT_NE(warned.err.find(said), std::string::npos) << said << "\n" << warned.err;
  // The header went in as a triple. Its relation got 0, ahead of r, which shows that numbers
  // follow the order of appearance and not the alphabet.
  EXPECT_EQ(dir.read("data/relation2id.txt"), "relation\t0\nr\t1\n");
  dir.write("raw/test.txt", "head\trelation\ttail\tlabel\nc\tr\ta\t1\n");
  // With --header the first row is skipped in both files, so test.txt passes with the header that
  // was refused above.
  RunResult skipped = tool("kgsparse-import", dir.path(), {"--input", "raw", "--output", "data", "--header"});
  ASSERT_EQ(skipped.status, 0) << skipped.err;
  EXPECT_EQ(skipped.err.find("looks like a header"), std::string::npos) << skipped.err;
  EXPECT_EQ(dir.read("data/relation2id.txt"), "r\t0\n");
  EXPECT_EQ(dir.read("data/train.txt"), "a\tr\tb\nb\tr\tc\n");
  EXPECT_EQ(dir.read("data/test.txt"), "c\tr\ta\n");  // positives alone: no labels written
}

TEST(Import, RefusesWhatTheTrainerCannotTake) {
  struct Case {
    std::string train, valid;
    std::vector<std::string> extra;
    std::string err;
  };
  // Two rows depend on exact lengths: 100000 characters is one more than the limit, and the name
  // with a NUL is built with its length of 8, since a plain literal would end at the NUL.
  const Case cases[] = {
      {"a r b\nc d\n", "", {}, "raw/train.txt:2: expected 3 fields, found 2"},
      {"a r b 1\n", "", {}, "raw/train.txt:1: expected 3 fields, found 4"},
      {"a r b\n", "a r b 0\n", {}, "raw/valid.txt:1: label '0' is neither 1 nor -1"},
      {"a r b\n", "", {"--order", "hrx"}, "column order 'hrx': not a permutation of hrt"},
      {"a r b\n", "", {"--format", "csv"}, "--format: 'csv' is not one of labelled, numbered"},
      {"a r b\n", "", {"--bogus"}, "--bogus: unknown option"},
      {"a " + std::string(100000, 'r') + " b\n",
       "",
       {},
       "raw/train.txt:1: a name of 100000 characters; the trainer takes at most 99999"},
      {std::string("a r\0b c\n", 8), "", {}, "raw/train.txt:1: a name holds a NUL byte"},
      {"new york\tin\tusa\n", "", {}, "raw/train.txt:1: names may not hold spaces ('new york'); give --spaces-to _"},
      // Tab-separated cells split by whitespace that is no space.
      {"a\tr\tb\n",
       "a\tr\tb\t-\r1\n",
       {},
       "raw/valid.txt:1: a field holds whitespace other than spaces: \"-\\u000d1\""},
      {"a\vb\tr\tc\n",
       "",
       {"--spaces-to", "_"},
       "raw/train.txt:1: a field holds whitespace other than spaces: \"a\\u000bb\""},
      {"new york\tin\tusa\n", "", {"--spaces-to", " "}, "--spaces-to: ' ' holds whitespace"},
      {"a r b\n", "", {"--output", "raw/."}, "--output raw/. is the input folder"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("raw/train.txt", c.train);
    // Cases with an empty valid get no such file; a missing validation split is only warned about,
    // so it cannot be the cause of the refusal.
    if (!c.valid.empty()) dir.write("raw/valid.txt", c.valid);
    std::vector<std::string> args{"--input", "raw", "--output", "data"};
    // The extra options go last, so that a case giving --output again overrides the data folder
    // set above.
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunResult run = tool("kgsparse-import", dir.path(), args);
    EXPECT_EQ(run.status, 1) << c.err;
    EXPECT_NE(run.err.find("kgsparse-import: error: " + c.err), std::string::npos) << run.err;
    EXPECT_FALSE(dir.exists("data/train.txt")) << c.err;
    // This matters most where the output is the input folder itself: the refusal must come before
    // the source is overwritten.
    EXPECT_EQ(dir.read("raw/train.txt"), c.train) << c.err;
  }
  // Numbered triple files whose count line is not the count of their triples.
  const struct {
    // The entity and relation files written below are well formed, so only this one can cause the
    // refusal. For abc just the file and row are checked, not the wording.
    const char* train;
    const char* err;
  } counted[] = {
      {"5\n0 1 0\n1 0 0\n", "raw/train2id.txt: the count line says 5, the file holds 2 triples"},
      {"abc\n0 1 0\n", "raw/train2id.txt:1:"},
      {"0 1 0\n1 0 0\n", "raw/train2id.txt:1: expected the count of triples alone on the first line"},
  };
  for (const auto& c : counted) {
    TempDir dir;
    dir.write("raw/entity2id.txt", "2\nx\t0\ny\t1\n");
    dir.write("raw/relation2id.txt", "1\nr\t0\n");
    dir.write("raw/train2id.txt", c.train);
    RunResult run = tool("kgsparse-import", dir.path(), {"--input", "raw", "--output", "data", "--format", "numbered"});
    EXPECT_EQ(run.status, 1) << c.err;
    EXPECT_NE(run.err.find("kgsparse-import: error: " + std::string(c.err)), std::string::npos) << run.err;
  }
}

}  // namespace
