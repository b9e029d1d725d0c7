// The trainer refuses input it cannot take with one line naming the file, the
// place and the rule, exit status 1 and nothing written; it keeps earlier
// output intact when writing fails.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <sstream>

#include "support/fixture.h"

namespace {

namespace fs = std::filesystem;

// Gives one record per line for the ids from up to, but not including, to: relation_names(0, 12)
// yields "r0 0" to "r11 11", twelve records.
std::string relation_names(int from, int to) {
  std::string text;
  for (int r = from; r < to; ++r) text += "r" + std::to_string(r) + " " + std::to_string(r) + "\n";
  return text;
}

// The diagonal patterns with record j replaced.
std::string patterns_with(int j, const std::string& record) {
  // Records count from 0, as they do in the trainer's messages, and a relation takes 20 of them at
  // the default size. Record 23 is therefore relation 1, row 3, and record 219 is relation 10, row
  // 19. A j beyond the last line replaces nothing.
  std::istringstream in(diagonal_patterns());
  std::string text, line;
  for (int n = 0; std::getline(in, line); ++n) text += (n == j ? record : line) + "\n";
  return text;
}

// One input that must be refused: change edits the small data set before it is written, args
// follow the fixed seed on the command line, and name labels the case when a check fails.
struct Refusal {
  const char* name;
  std::function<void(DataSet&)> change;
  std::vector<std::string> args;
  std::string message;  // what standard error must contain after "kgsparse: error: "
};

const std::vector<Refusal>& refusals() {
  // The record numbers in the messages follow from relations times rows. Twelve relations of 20
  // rows need 240 records, and record 220 = 11 * 20 + 0 is the first one absent. With -size 21 the
  // need is 11 * 21 = 231, and the same record 220 = 10 * 21 + 10 is now relation 10, row 10.
  static const std::vector<Refusal> cases = {
      {"entity ids outside the count",
       [](DataSet& d) { d.entity2id = "e0 0\ne1 1\ne2 2\ne3 3\ne4 4\ne5 6\n"; },
       {},
       "../data/entity2id.txt: 'e5' has id 6, outside 0 to 5 (the file holds 6 records)"},
      {"negative entity id",
       [](DataSet& d) { d.entity2id = "e0 -1\ne1 1\ne2 2\ne3 3\ne4 4\ne5 5\n"; },
       {},
       "../data/entity2id.txt: 'e0' has id -1, outside 0 to 5"},
      {"relation id outside the count",
       [](DataSet& d) { d.relation2id = "r0 0\nr1 2\n"; },
       {},
       "../data/relation2id.txt: 'r1' has id 2, outside 0 to 1"},
      {"overlong entity name",
       [](DataSet& d) { d.entity2id += std::string(100000, 'x') + " 6\n"; },
       {},
       "../data/entity2id.txt: record 7: a token longer than 99999 characters"},
      {"overlong training token",
       [](DataSet& d) { d.train = "e0 " + std::string(123456, 'r') + " e1\n" + d.train; },
       {},
       "../data/train.txt: triple 1: a token longer than 99999 characters"},
      {"overlong pattern token",
       [](DataSet& d) { d.set_num_r = std::string(100001, '1') + " " + d.set_num_r; },
       {},
       "../data/set_num_r.txt: record 0: a token longer than 99999 characters"},
      {"training file ends after two tokens",
       [](DataSet& d) { d.train += "e0 r0\n"; },
       {},
       "../data/train.txt: triple 251: the file ends after 2 of its 3 tokens (head relation tail)"},
      {"training file ends after one token",
       [](DataSet& d) { d.train += "e0\n"; },
       {},
       "../data/train.txt: triple 251: the file ends after 1 of its 3 tokens"},
      {"twelve listed relations, patterns for eleven",
       [](DataSet& d) { d.relation2id = relation_names(0, 12); },
       {},
       "../data/set_num_l.txt: record 220 (relation 11, row 0): the file ends before it; it must hold 240 records"},
      {"relations the training file brings in",
       [](DataSet& d) {
         // Ten new names, new2 to new11, join the two relations of the small data set. That makes
         // twelve, so the pattern file runs out at the same record as when twelve are listed in
         // the id file.
         for (int r = 2; r < 12; ++r) d.train += "e0 new" + std::to_string(r) + " e1\n";
       },
       {},
       "../data/set_num_l.txt: record 220 (relation 11, row 0): the file ends before it; it must hold 240 records"},
      {"size above the pattern rows",
       [](DataSet&) {},
       {"-size", "21"},
       "../data/set_num_l.txt: record 220 (relation 10, row 10): the file ends before it; it must hold 231 records"},
      {"negative size", [](DataSet&) {}, {"-size", "-1"}, "-size: -1 is outside 0 to 46340"},
      {"size beyond any memory", [](DataSet&) {}, {"-size", "46340"}, "-size: 46340 needs"},
      {"rate not a number", [](DataSet&) {}, {"-rate", "fast"}, "-rate: 'fast' is not a positive finite number"},
      {"rate zero", [](DataSet&) {}, {"-rate", "0"}, "-rate: '0' is not a positive finite number"},
      {"rate infinite", [](DataSet&) {}, {"-rate", "inf"}, "-rate: 'inf' is not a positive finite number"},
      {"batches zero", [](DataSet&) {}, {"-batches", "0"}, "-batches: '0' is not a whole number of at least 1"},
      {"batches not whole",
       [](DataSet&) {},
       {"-batches", "2.5"},
       "-batches: '2.5' is not a whole number of at least 1"},
      {"threads zero", [](DataSet&) {}, {"-threads", "0"}, "-threads: '0' is not a whole number from 1 to 4096"},
      {"mistyped option", [](DataSet&) {}, {"-epoch", "2"}, "-epoch: unknown option; did you mean -epochs?"},
      {"two dashes of no option", [](DataSet&) {}, {"--sizes", "2"}, "--sizes: unknown option; did you mean -size"},
      {"pattern file one record short",
       [](DataSet& d) { d.set_num_l = d.set_num_l.substr(0, d.set_num_l.rfind('\n', d.set_num_l.size() - 2) + 1); },
       {},
       "../data/set_num_l.txt: record 219 (relation 10, row 19): the file ends before it; it must hold 220 records"},
      {"pattern record short of its indices",
       [](DataSet& d) { d.set_num_r = patterns_with(219, "3 19 18"); },
       {},
       "../data/set_num_r.txt: record 219 (relation 10, row 19): the file ends after 2 of its 3 indices"},
      // Numbers beyond the int range are shown as written; %d and atoi would
      // keep their low bits (2^32 + 1 would pass as 1).
      {"entity id beyond the int range",
       [](DataSet& d) { d.entity2id = "e0 0\ne1 99999999999\ne2 2\ne3 3\ne4 4\ne5 5\n"; },
       {},
       "../data/entity2id.txt: 'e1' has id 99999999999, outside 0 to 5"},
      {"entity id whose low bits are in range",
       [](DataSet& d) { d.entity2id = "e0 0\ne1 4294967297\ne2 2\ne3 3\ne4 4\ne5 5\n"; },
       {},
       "../data/entity2id.txt: 'e1' has id 4294967297, outside 0 to 5"},
      {"relation id beyond 64 bits",
       [](DataSet& d) { d.relation2id = "r0 0\nr1 123456789012345678901234\n"; },
       {},
       "../data/relation2id.txt: 'r1' has id (more than 19 digits), outside 0 to 1"},
      {"pattern index beyond the int range",
       [](DataSet& d) { d.set_num_l = patterns_with(3, "2 3 4294967299"); },
       {},
       "../data/set_num_l.txt: record 3 (relation 0, row 3): index 4294967299 is outside 0 to 19"},
      {"pattern count beyond the int range",
       [](DataSet& d) { d.set_num_r = patterns_with(1, "99999999999 1"); },
       {},
       "../data/set_num_r.txt: record 1 (relation 0, row 1): the count 99999999999 is beyond the int range"},
      {"negative pattern count",
       [](DataSet& d) { d.set_num_r = patterns_with(0, "-2 0"); },
       {},
       "../data/set_num_r.txt: record 0 (relation 0, row 0): the count -2 is negative"},
      {"pattern index beyond the size",
       [](DataSet& d) { d.set_num_l = patterns_with(23, "2 3 20"); },
       {},
       "../data/set_num_l.txt: record 23 (relation 1, row 3): index 20 is outside 0 to 19 (the vector size)"},
      {"negative pattern index",
       [](DataSet& d) { d.set_num_l = patterns_with(5, "1 -5"); },
       {},
       "../data/set_num_l.txt: record 5 (relation 0, row 5): index -5 is outside 0 to 19"},
      {"pattern index beyond a smaller size",
       [](DataSet& d) { d.set_num_r = patterns_with(2, "2 2 8"); },
       {"-size", "8"},
       "../data/set_num_r.txt: record 2 (relation 0, row 2): index 8 is outside 0 to 7"},
      {"nan start vector",
       [](DataSet& d) { d.entity2vec = "0.1 0.2 nan " + d.entity2vec; },
       {},
       "../data/entity2vec.bern: number 3 is not finite"},
      {"infinite start vector",
       [](DataSet& d) { d.relation2vec = "inf " + d.relation2vec; },
       {},
       "../data/relation2vec.bern: number 1 is not finite"},
      {"start vector beyond double range",
       [](DataSet& d) { d.entity2vec = "1e999 " + d.entity2vec; },
       {},
       "../data/entity2vec.bern: number 1 is not finite"},
      {"triples without entities",
       [](DataSet& d) { d.entity2id = ""; },
       {},
       "../data/train.txt: 250 triples but no entity: the entity id file lists none"},
      {"batch larger than the entity count",
       [](DataSet& d) { d.train = small_data(700).train; },
       {},
       "../data/train.txt: 700 triples make batches of 7 samples, more than the 6 entities"},
      {"every entity a known tail",
       [](DataSet& d) {
         // Six triples lead from e4 through r0 to e0, e1 and so on up to e5, which leaves no
         // entity that is not a known tail of that pair.
         for (int e = 0; e < 6; ++e) d.train += "e4 r0 e" + std::to_string(e) + "\n";
       },
       {},
       "../data/train.txt: (head 'e4', relation 'r0') has every one of the 6 entities as a known tail"},
      {"every entity a known head",
       [](DataSet& d) {
         // The mirrored case: e0 to e5 all lead through r1 to e2, so no entity is left that is not
         // a known head.
         for (int e = 0; e < 6; ++e) d.train.append("e").append(std::to_string(e)).append(" r1 e2\n");
       },
       {},
       "../data/train.txt: (relation 'r1', tail 'e2') has every one of the 6 entities as a known head"},
  };
  return cases;
}

// A refusal is an ordinary exit with status 1, not a death by signal, and it leaves the run folder
// empty. The folder check means that callers must not put anything into run beforehand; name only
// marks the failing case in the test output.
void expect_refused(const RunResult& run, const TempDir& dir, const std::string& message, const char* name) {
  EXPECT_EQ(run.signal, 0) << name;
  EXPECT_EQ(run.status, 1) << name;
  // The text is searched for, not compared whole, so a case may quote just the beginning of a
  // message, as "-size: 46340 needs" does.
  EXPECT_NE(run.err.find("kgsparse: error: " + message), std::string::npos) << name << ": " << run.err;
  EXPECT_TRUE(dir.list("run").empty()) << name;
}

// The trainer with -seed 1 and args on small_data(250) after change.
RunResult run_on_changed_data(const TempDir& dir, const std::function<void(DataSet&)>& change,
                              const std::vector<std::string>& args) {
  // The change is applied in memory and only then written out, so each call starts from the same
  // 250 triples. The program runs in the run folder beside data, which is why the expected
  // messages begin with "../data".
  DataSet d = small_data(250);
  change(d);
  d.write(dir);
  std::vector<std::string> all{"-seed", "1"};
  all.insert(all.end(), args.begin(), args.end());
  return run_kgsparse(dir.path() + "/run", all);
}

// Each case gets a temporary folder of its own, so one case cannot leave files that disturb the
// empty-folder check of the next. That no "epoch:" line was printed shows that the refusal came
// before training reported anything.
TEST(BadInput, RefusedBeforeTheFirstEpoch) {
  for (const Refusal& c : refusals()) {
    TempDir dir;
    RunResult run = run_on_changed_data(dir, c.change, c.args);
    expect_refused(run, dir, c.message, c.name);
    EXPECT_EQ(run.out.find("epoch:"), std::string::npos) << c.name;
  }
}

// Each input file is first removed and then replaced by a folder of the same name, which separates
// a failure to open from a failure to read. Both runs can share one folder because the first check
// has shown that the refused run left nothing behind.
TEST(BadInput, MissingOrUnreadableInputFiles) {
  for (const char* name : {"entity2id.txt", "relation2id.txt", "train.txt", "set_num_l.txt", "set_num_r.txt",
                           "entity2vec.bern", "relation2vec.bern"}) {
    TempDir dir;
    small_data(250).write(dir);
    fs::remove(dir.path() + "/data/" + name);
    expect_refused(run_kgsparse(dir.path() + "/run", {"-seed", "1"}), dir,
                   std::string("../data/") + name + ": cannot open: No such file or directory", name);
    // On Linux a folder can be opened for reading and only the read itself fails, so this reaches
    // a different error than the missing file did.
    fs::create_directory(dir.path() + "/data/" + name);
    expect_refused(run_kgsparse(dir.path() + "/run", {"-seed", "1"}), dir,
                   std::string("../data/") + name + ": cannot read: Is a directory", name);
  }
  // A missing file is named with the tool that makes it, also when the run
  // keeps checkpoints (which fingerprint the files first).
  const std::pair<const char*, const char*> makers[] = {
      {"entity2id.txt", "import the triples with kgsparse-import --input FOLDER --output ../data"},
      {"train.txt", "import the triples with kgsparse-import --input FOLDER --output ../data"},
      {"set_num_r.txt", "make the patterns with kgsparse-patterns --data ../data"},
      {"entity2vec.bern", "make the start vectors with kgsparse-init --data ../data"},
      {"relation2vec.bern", "make the start vectors with kgsparse-init --data ../data"},
  };
  // Every listed file is removed in two runs, one with the seed alone and one with -epochs 2 as
  // well, and both must give the same message and advice. A change that opens the files earlier on
  // one of these paths has to keep the advice there too.
  for (const auto& [name, advice] : makers)
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-seed", "1"}, std::vector<std::string>{"-seed", "1", "-epochs", "2"}}) {
      TempDir missing;
      small_data(250).write(missing);
      fs::remove(missing.path() + "/data/" + name);
      std::string message = "../data/";
      message.append(name).append(": cannot open: No such file or directory; ").append(advice);
      expect_refused(run_kgsparse(missing.path() + "/run", args), missing, message, name);
    }
  TempDir dir;
  small_data(250).write(dir);
  // With the whole folder gone, the message must name the folder and the -data option instead of
  // blaming the first file that cannot be opened.
  fs::remove_all(dir.path() + "/data");
  expect_refused(run_kgsparse(dir.path() + "/run", {"-seed", "1"}), dir,
                 "../data: no such data folder; give the folder of the input files with -data DIR", "no data");
}

// Input that trains but not as its maker meant: one warning each.
TEST(BadInput, WarningsOfInputThatTrainsOtherwiseThanMeant) {
  // Built like Refusal, but the run must succeed: warning is the text expected after "kgsparse:
  // warning: " on standard error.
  struct Case {
    const char* name;
    std::function<void(DataSet&)> change;
    std::vector<std::string> args;
    std::string warning;
  };
  // A record "0" is a row with a count of zero and no indices, valid in form but without effect.
  // The three bytes of the mark become part of the first name, which then differs from the same
  // name in another file. Their string literal ends right after the last escape, so no following
  // letter can be taken as a further hex digit.
  const Case cases[] = {
      {"empty pattern rows that training reads",
       [](DataSet& d) { d.set_num_r = patterns_with(3, "0"); },
       {},
       "../data/set_num_r.txt: 1 of the rows that training reads are empty (relation 0 row 3): their projection "
       "components stay 0"},
      {"a byte order mark",
       [](DataSet& d) { d.entity2id = "\xEF\xBB\xBF" + d.entity2id; },
       {},
       "../data/entity2id.txt: the first name begins with a UTF-8 byte order mark"},
      {"a byte order mark in the training file",
       [](DataSet& d) { d.train = "\xEF\xBB\xBF" + d.train; },
       {},
       "../data/train.txt: the first name begins with a UTF-8 byte order mark"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    DataSet d = small_data(250);
    c.change(d);
    d.write(dir);
    // One epoch is enough here, since only the exit status and the warning are checked.
    std::vector<std::string> args{"-seed", "1", "-epochs", "1", "-output", "out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult run = run_kgsparse(dir.path() + "/run", args);
    EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find("kgsparse: warning: " + c.warning), std::string::npos) << c.name << ": " << run.err;
  }
}

// Input at the very edge of a rule, or breaking it only in a place that training does not use,
// must run to the end. These cases guard against checks that grow too strict.
TEST(BadInput, OddButValidInputStillTrains) {
  struct Accepted {
    const char* name;
    std::function<void(DataSet&)> change;
    std::vector<std::string> args;
  };
  // A token of 99999 characters is the longest one accepted. Record 12 is row 12 of relation 0,
  // while -size 8 uses rows 0 to 7 only. Record 5 * 20 = 100 is row 0 of relation 5, which has no
  // triples. In the id case, e1 appears again further down with a valid id, and that later record
  // counts.
  const Accepted cases[] = {
      {"token of exactly 99999 characters",
       [](DataSet& d) { d.train += "e0 " + std::string(99999, 'r') + " e1\n"; },
       {}},
      {"bad index in a row the size leaves unread",
       [](DataSet& d) { d.set_num_l = patterns_with(12, "1 25"); },
       {"-size", "8"}},
      {"bad index in a relation without triples",
       [](DataSet& d) { d.set_num_l = patterns_with(5 * 20, "2 -7 99"); },
       {}},
      {"index beyond the int range in a row the size leaves unread",
       [](DataSet& d) { d.set_num_l = patterns_with(12, "1 99999999999"); },
       {"-size", "8"}},
      {"an id beyond the int range replaced by a later one",
       [](DataSet& d) { d.entity2id = "e1 99999999999\n" + d.entity2id; },
       {}},
      {"every entity a known tail without any sample",
       [](DataSet& d) {
         // 50 triples and the 6 added ones make 56. Split into 100 batches, that gives 0 samples
         // per batch, so the full set of known tails never matters, whereas the same six lines
         // added to 250 triples are refused.
         d.train = small_data(50).train;
         for (int e = 0; e < 6; ++e) d.train += "e4 r0 e" + std::to_string(e) + "\n";
       },
       {}},
  };
  for (const Accepted& c : cases) {
    TempDir dir;
    RunResult run = run_on_changed_data(dir, c.change, c.args);
    EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
    // A complete run leaves four files for each of its 1000 epochs, so a run that ended early with
    // status 0 would show here.
    EXPECT_EQ(dir.list("run").size(), 4000u) << c.name;
  }
}

TEST(BadInput, WarnsButKeepsStartValuesAndEarlyStoppedIdFile) {
  TempDir dir;
  DataSet d = small_data(250);
  // The seventh record has "x" where the id belongs. Reading stops at it, and the six records
  // before it remain in use.
  d.entity2id = "e0 0\ne1 1\ne2 2\ne3 3\ne4 4\ne5 5\ne6 x 7\n";
  // Three numbers where 6 entities times 20 components = 120 are expected: a short start file is a
  // warning, unlike a missing one, which is refused.
  d.entity2vec = "0.1 0.2 0.3\n";
  d.write(dir);
  RunResult run = run_kgsparse(dir.path() + "/run", {"-seed", "1"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("kgsparse: warning: ../data/entity2id.txt: record 7: 'e6' has no id after it; "
                         "reading stopped there, the 6 records before it stand\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("kgsparse: warning: ../data/entity2vec.bern: read 3 of the 120 numbers expected; "
                         "the rest keep their start values\n"),
            std::string::npos)
      << run.err;
  // The count confirms that e6, whose record was cut short, did not become an entity.
  EXPECT_NE(run.out.find("entity_num=6\n"), std::string::npos);
}

// Counts newlines, so a last line cut off before its end is not counted and a truncated file comes
// out short.
std::size_t line_count(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

// The console's epoch lines, epoch:0 up.
int epoch_lines(const std::string& out) {
  int n = 0;
  // Searching on from at + 1 steps past the match just found. As numbering starts at epoch:0, the
  // result is the last epoch's number plus one.
  for (std::size_t at = out.find("epoch:"); at != std::string::npos; at = out.find("epoch:", at + 1)) ++n;
  return n;
}

// By default, writing past the file size limit kills a process with SIGXFSZ. expect_refused
// demands signal 0, so the trainer has to meet the limit as a failed write, report it, and also
// remove the partly written file.
TEST(BadOutput, FileSizeLimitStopsAtOnceAndLeavesNothing) {
  TempDir dir;
  small_data(250).write(dir);
  ProcessControl control;
  control.file_size_limit = 3000;  // the matrix files of an epoch need 7200 bytes
  RunResult run = run_kgsparse(dir.path() + "/run", {"-seed", "1"}, control);
  expect_refused(run, dir, "A_h.bern0: cannot write: File too large", "size limit");
}

TEST(BadOutput, FailedEpochLeavesEarlierEpochsIntact) {
  struct Case {
    std::string obstacle;
    std::string message;
    int failed_epoch;
  };
  const Case cases[] = {
      {"entity2vec.bern5", "entity2vec.bern5: cannot replace with the new file: a folder stands at its name", 5},
  };
  for (const Case& c : cases) {
    TempDir dir;
    small_data(250).write(dir);
    // A file cannot be renamed over a folder, so saving works for epochs 0 to 4 and fails at epoch
    // 5.
    fs::create_directory(dir.path() + "/run/" + c.obstacle);
    RunResult run = run_kgsparse(dir.path() + "/run", {"-seed", "1"});
    EXPECT_EQ(run.status, 1) << c.obstacle;
    EXPECT_EQ(run.signal, 0);
    EXPECT_NE(run.err.find("kgsparse: error: " + c.message), std::string::npos) << run.err;
    // Saved beside the next epoch, the failed epoch still ends the console.
    EXPECT_EQ(epoch_lines(run.out), c.failed_epoch + 1) << run.out;
    std::vector<std::string> files = dir.list("run");
    // Epochs 0 to 4 leave 4 * 5 = 20 files, and the obstacle itself is the 21st entry. Nothing of
    // the failed epoch may remain, not even those of its files that had no obstacle.
    EXPECT_EQ(files.size(), 4u * c.failed_epoch + 1) << c.obstacle;
    for (const std::string& name : files) {
      if (name == c.obstacle) continue;
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
      // Takes the digits at the end of the name: "entity2vec.bern4" gives 4, because the search
      // from the back stops at the "n" of "bern" and never reaches the 2.
      int epoch = std::stoi(name.substr(name.find_last_not_of("0123456789") + 1));
      EXPECT_LT(epoch, c.failed_epoch) << name;
    }
    // The last epoch before the failure must be whole: 2 relations times 20 rows are 40 lines, and
    // the entity file has one line for each of the 6 entities.
    EXPECT_EQ(line_count(dir.read("run/A_h.bern" + std::to_string(c.failed_epoch - 1))), 40u);
    EXPECT_EQ(line_count(dir.read("run/entity2vec.bern0")), 6u);
  }
}

// Links at the names temporary files once had, and at a final name, lead
// outside the folder: nothing is written through them.
TEST(BadOutput, LinksAtOutputNamesAreNeverFollowed) {
  TempDir dir;
  small_data(250).write(dir);
  dir.write("outside/victim", "keep me\n");
  dir.write("outside/other", "keep me too\n");
  fs::create_directories(dir.path() + "/run/out");
  // Three links stand at temporary names and point to one file outside, while the link below
  // stands at a final name and points to another. Any write through a link would change the text
  // of its target, which is compared at the end.
  for (const char* name : {"entity2vec.bern0.tmp", "kgsparse.checkpoint.tmp", "A_h.bern1.tmp"})
    fs::create_symlink(dir.path() + "/outside/victim", dir.path() + "/run/out/" + name);
  fs::create_symlink(dir.path() + "/outside/other", dir.path() + "/run/out/relation2vec.bern1");
  RunResult run = run_kgsparse(dir.path() + "/run", {"-seed", "1", "-epochs", "2", "-output", "out"});
  EXPECT_EQ(run.status, 1) << run.err;  // a link at an epoch file's name is another run's file
  EXPECT_NE(run.err.find("holds the files of another run"), std::string::npos) << run.err;
  // Only the link at the final name goes. The three at temporary names stay in place, so the
  // second run has to write its files in spite of them.
  fs::remove(dir.path() + "/run/out/relation2vec.bern1");
  run = run_kgsparse(dir.path() + "/run", {"-seed", "1", "-epochs", "2", "-output", "out"});
  // An assertion that ends the test, since the output files read below exist only after a
  // successful run.
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(dir.read("outside/victim"), "keep me\n");
  EXPECT_EQ(dir.read("outside/other"), "keep me too\n");
  EXPECT_EQ(line_count(dir.read("run/out/entity2vec.bern0")), 6u);
  // is_symlink looks at the name itself without following it, so this shows that the epoch file is
  // a real entry in the folder and not a way out of it.
  EXPECT_FALSE(fs::is_symlink(dir.path() + "/run/out/entity2vec.bern0"));
  EXPECT_TRUE(fs::is_symlink(dir.path() + "/run/out/entity2vec.bern0.tmp"));  // left as it was
}

TEST(BadOutput, OutputAtADanglingLinkIsNamedSo) {
  TempDir dir;
  small_data(250).write(dir);
  fs::create_directories(dir.path() + "/run");
  // A link can be made to a target that does not exist. The name out is then taken, although
  // following it leads to nothing.
  fs::create_symlink(dir.path() + "/nowhere", dir.path() + "/run/out");
  RunResult run = run_kgsparse(dir.path() + "/run", {"-seed", "1", "-epochs", "1", "-output", "out"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("kgsparse: error: out: cannot make the output folder: it is a link to nothing"),
            std::string::npos)
      << run.err;
  // Making the output folder through the link would have created its target, so the target must
  // still be absent.
  EXPECT_FALSE(fs::exists(dir.path() + "/nowhere"));
}

TEST(BadOutput, InterruptLeavesNoTemporaryFile) {
  // Many entities and fewer than 100 triples: the run is all file writing.
  TempDir dir;
  // 99 triples in 100 batches leave no samples to train on, while 20000 entities make each entity
  // file long to write. A signal is therefore likely to arrive in the middle of a write.
  small_data_with_entities(99, 20000).write(dir);
  // The three runs share one folder, so the checks after each signal also cover the files that
  // earlier runs left there.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    ProcessControl control;
    control.signal = sig;
    control.signal_after_file = dir.path() + "/run/A_t.bern0";
    control.signal_after_ms = 30;
    RunResult run = run_kgsparse(dir.path() + "/run", {"-seed", "1"}, control);
    // The process must end by the signal itself and not by an ordinary exit after cleaning up, so
    // that whoever started it can tell that it was interrupted.
    EXPECT_EQ(run.signal, sig);
    std::vector<std::string> files = dir.list("run");
    EXPECT_FALSE(files.empty());
    for (const std::string& name : files) {
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
      // Whatever stands under a final name must be complete, one line for each of the 20000
      // entities. A shorter file would mean that it got its name before it was fully written.
      if (name.rfind("entity2vec.", 0) == 0) {
        EXPECT_EQ(line_count(dir.read("run/" + name)), 20000u) << name;
      }
    }
  }
}

}  // namespace
