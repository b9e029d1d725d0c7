// The companion tools together on small fixtures: seeded repeatability,
// refusals, and the trainer reading what the tools wrote.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "common/triple_files.h"
#include "loading/globals.h"
#include "loading/token_scan.h"
#include "loading/triples.h"
#include "loading/vocabulary.h"
#include "model/train.h"
#include "support/fixture.h"
#include "support/run_fixture.h"
#include "util/error.h"

using namespace kgsparse;

namespace {

// More triples than one block of pre-training samples: the next block is
// drawn while one trains, so every thread count must still give the bytes
// of one thread, for both distances and for the recipe with several
// negatives (blocks then end inside a positive's negatives), AdaGrad's
// steps and the sphere.
TEST(Tools, PreTrainingOverSeveralBlocksGivesTheBytesOfOneThread) {
  TempDir dir;
  std::string train;
  // The fixed start and unsigned arithmetic, which wraps at 2^32, give the same 40000 triples on
  // each run, so a failure can be repeated.
  unsigned x = 12345;
  for (int n = 0; n < 40000; ++n) {
    x = x * 1103515245u + 12345u;
    // The lowest bits of such a generator repeat after short periods, so the fields are cut from
    // higher ones. The first step gives x = 3554416254, hence h = 13884438 % 300 = 138, r =
    // 222151015 % 7 = 2 and t = 867777 % 300 = 177: the first line is e138, r2, e177.
    const unsigned h = (x >> 8) % 300, r = (x >> 4) % 7, t = (x >> 12) % 300;
    train += std::string("e") + std::to_string(h) + "\tr" + std::to_string(r) + "\te" + std::to_string(t) + "\n";
  }
  dir.write("raw/train.txt", train);
  // The import turns raw names into the data folder that kgsparse-init reads below, so it has to
  // succeed before a recipe can run.
  ASSERT_EQ(tool("kgsparse-import", dir.path(), {"--input", "raw", "--output", "data"}).status, 0);
  const std::vector<std::vector<std::string>> recipes = {
      {"--distance", "l1"},
      {"--distance", "l2"},
      {"--negatives", "3", "--optimizer", "adagrad", "--norm", "sphere", "--rate", "0.1"},
  };
  std::string sgd_vectors;
  for (const std::vector<std::string>& recipe : recipes) {
    // This is the value of the recipe's first option: "l1", "l2" or, for the third recipe, "3". It
    // labels failures and picks the plain recipe after the thread loop, so the first option of a
    // recipe has to stay in front.
    const std::string distance = recipe[1];
    // Declared inside the recipe loop, so both strings start empty for each recipe and get filled
    // by its first run.
    std::string vectors[2];
    // "1" has to come first: the run that finds vectors[0] empty becomes the reference, and the
    // later ones are compared with it. Each run writes over the same two files, which is why the
    // reference is kept in memory.
    for (const char* threads : {"1", "2", "5", "8"}) {
      std::vector<std::string> args{"--data", "data", "--size", "7", "--epochs", "2", "--threads", threads};
      args.insert(args.end(), recipe.begin(), recipe.end());
      RunResult init = tool("kgsparse-init", dir.path(), args);
      ASSERT_EQ(init.status, 0) << init.err;
      if (vectors[0].empty()) {
        vectors[0] = dir.read("data/entity2vec.bern");
        vectors[1] = dir.read("data/relation2vec.bern");
        continue;
      }
      EXPECT_EQ(dir.read("data/entity2vec.bern"), vectors[0]) << distance << ", " << threads << " threads";
      EXPECT_EQ(dir.read("data/relation2vec.bern"), vectors[1]) << distance << ", " << threads << " threads";
    }
    // Kept from the first recipe, because the later recipes replace the file.
    if (distance == "l1") sgd_vectors = vectors[0];
  }
  // The recipe is no other name for the plain one, and keeps every entity
  // vector at unit length.
  EXPECT_NE(dir.read("data/entity2vec.bern"), sgd_vectors);
  // The file is still that of the last run, the third recipe on 8 threads, and holds one entity to
  // a line.
  std::istringstream lines(dir.read("data/entity2vec.bern"));
  int rows = 0;
  for (std::string line; std::getline(lines, line); ++rows) {
    std::istringstream values(line);
    double v = 0, squares = 0;
    while (values >> v) squares += v * v;
    // The bound is on the squared length, so it allows an error of about 1e-5 in the length
    // itself.
    EXPECT_NEAR(squares, 1.0, 2e-5) << "row " << rows;
  }
  // Also guards the loop above, which would check nothing if the file were empty.
  EXPECT_EQ(rows, 300);
}

TEST(Tools, TheTrainerReadsWhatTheToolsWrite) {
  TempDir dir;
  std::string train;
  // Head and tail depend on n % 40 and the relation on n % 3, so the lines repeat after 120: n = 0
  // and n = 120 both give e0, r0, e3. The graph has 40 entities and 3 relations, the counts
  // expected from the trainer below.
  for (int n = 0; n < 300; ++n)
    train += std::string("e") + std::to_string(n % 40) + "\tr" + std::to_string(n % 3) + "\te" +
             std::to_string((n * 7 + 3) % 40) + "\n";
  dir.write("raw/train.txt", train);
  ASSERT_EQ(tool("kgsparse-import", dir.path(), {"--input", "raw", "--output", "data"}).status, 0);
  for (const char* kind : {"structured", "unstructured"}) {
    RunResult patterns = tool("kgsparse-patterns", dir.path(), {"--data", "data", "--size", "12", "--kind", kind});
    ASSERT_EQ(patterns.status, 0) << patterns.err;
    RunResult init = tool("kgsparse-init", dir.path(), {"--data", "data", "--size", "12", "--epochs", "20"});
    ASSERT_EQ(init.status, 0) << init.err;
    // The reference for this kind: default seed and no --threads. The repeat and the runs with a
    // thread count must give the same bytes.
    std::string vectors = dir.read("data/entity2vec.bern");
    ASSERT_EQ(tool("kgsparse-init", dir.path(), {"--data", "data", "--size", "12", "--epochs", "20"}).status, 0);
    EXPECT_EQ(dir.read("data/entity2vec.bern"), vectors);  // same seed, same file
    for (const char* threads : {"1", "3", "8"}) {
      ASSERT_EQ(
          tool("kgsparse-init", dir.path(), {"--data", "data", "--size", "12", "--epochs", "20", "--threads", threads})
              .status,
          0);
      EXPECT_EQ(dir.read("data/entity2vec.bern"), vectors) << threads << " threads";
    }
    // Another seed must change the vectors, or the equalities above would also hold for a tool
    // that ignores its seed. This run comes last, so the vectors of seed 2 are what lies in the
    // data folder when the trainer starts.
    ASSERT_EQ(
        tool("kgsparse-init", dir.path(), {"--data", "data", "--size", "12", "--epochs", "20", "--seed", "2"}).status,
        0);
    EXPECT_NE(dir.read("data/entity2vec.bern"), vectors);
    RunResult trained = run_kgsparse(dir.path(), {"-data", "data", "-output", std::string("run-") + kind, "-size", "12",
                                                  "-epochs", "3", "-seed", "1"});
    EXPECT_EQ(trained.status, 0) << trained.err;
    // Status 0 is not enough here: a warning on standard error also fails the test.
    EXPECT_EQ(trained.err.find("warning"), std::string::npos) << trained.err;
    EXPECT_NE(trained.out.find("relation_num=3\nentity_num=40\n"), std::string::npos);
  }
}

// Records across lines, several to a line, ids out of order, a triple split
// over two lines: the tools see the names, ids and triples the trainer sees.
using DataFolder = GlobalsTest;

TEST_F(DataFolder, TheToolsReadItAsTheTrainerDoes) {
  TempDir dir;
  // Read as tokens without regard to line ends, this gives e2 = 2, e0 = 0 and e1 = 1.
  dir.write("entity2id.txt", "e2 2 e0\n0\ne1 1\n");
  dir.write("relation2id.txt", "s 1 r 0\n");
  // The tokens form three triples, (e0, r, e1), (e1, s, e2) and (e2, r, e0), or in ids (0, 0, 1),
  // (1, 1, 2) and (2, 0, 0). The first one crosses a line end.
  dir.write("train.txt", "e0 r\ne1 e1 s e2\ne2\tr e0\n");
  TrainingData tools = read_training_data(dir.path());

  InputFile entities(dir.path() + "/entity2id.txt");
  InputFile relations(dir.path() + "/relation2id.txt");
  InputFile triples(dir.path() + "/train.txt");
  // The trainer's readers fill global maps, and the names in the triples are looked up there, so
  // both id files are read before the triples.
  entity_num = read_id_file(entities, entity2id);
  relation_num = read_id_file(relations, relation2id);
  std::ostringstream out;
  read_training_triples(triples, train, out);
  EXPECT_EQ(out.str(), "");
  // Asserted, not just expected, since the loops below use the trainer's ids as indexes into the
  // tools' lists.
  ASSERT_EQ(tools.entities.size(), static_cast<std::size_t>(entity_num));
  // The trainer maps names to ids and the tools list names by id, so the check goes through the
  // map and looks up the inverse.
  for (const auto& [name, id] : entity2id) EXPECT_EQ(tools.entities[id], name);
  for (const auto& [name, id] : relation2id) EXPECT_EQ(tools.relations[id], name);
  ASSERT_EQ(tools.train.size(), train.triple_head.size());
  for (std::size_t i = 0; i < tools.train.size(); ++i) {
    EXPECT_EQ(tools.train[i].head, train.triple_head[i]) << i;
    EXPECT_EQ(tools.train[i].relation, train.triple_relation[i]) << i;
    EXPECT_EQ(tools.train[i].tail, train.triple_tail[i]) << i;
  }

  // Where the trainer would go on, the tools refuse: a name of no id file,
  // and two names for one id, which leaves an id without a name to show.
  dir.write("train.txt", "e0 r ghost\n");
  EXPECT_THROW(read_training_data(dir.path()), Error);
  // Puts a good training file back, so that the id file is the one cause of the next refusal.
  dir.write("train.txt", "e0 r e1\n");
  // Ids 0, 0 and 2 for three names: id 0 has two names and id 1 has none.
  dir.write("entity2id.txt", "e0 0 e1 0 e2 2\n");
  EXPECT_THROW(read_training_data(dir.path()), Error);
}

TEST(Tools, PreTrainingLowersTheLoss) {
  TempDir dir;
  std::string train;
  // The lines repeat after 50, as n = 1 and n = 51 both give e1, r1, e4. Each entity is the head
  // of one distinct triple and the tail of one, a regular graph that is easy to learn.
  for (int n = 0; n < 400; ++n)
    train += std::string("e") + std::to_string(n % 50) + "\tr" + std::to_string(n % 2) + "\te" +
             std::to_string((n * 3 + 1) % 50) + "\n";
  dir.write("raw/train.txt", train);
  ASSERT_EQ(tool("kgsparse-import", dir.path(), {"--input", "raw", "--output", "data"}).status, 0);
  // Trains afresh for the given number of epochs and takes the loss from the tool's message on
  // standard error.
  auto last_loss = [&](int epochs) {
    RunResult r = tool("kgsparse-init", dir.path(), {"--data", "data", "--epochs", std::to_string(epochs)});
    EXPECT_EQ(r.status, 0) << r.err;
    std::size_t at = r.err.find("last loss ");
    EXPECT_NE(at, std::string::npos) << r.err;
    // 10 is the length of "last loss ", so atof starts at the number and stops after it. Without
    // the text the expectation above has already failed, and 0.0 avoids reading from a position
    // outside the string.
    return at == std::string::npos ? 0.0 : std::atof(r.err.c_str() + at + 10);
  };
  // A margin of a fifth, so that a tiny drop does not pass: a loss of 50 after one epoch would
  // have to fall below 40 after a hundred.
  EXPECT_LT(last_loss(100), last_loss(1) * 0.8);
}

// A graph of 14 relations at size 24, beyond the plain 11 x 20, through every
// tool: the pattern files take the larger extent, the trainer trains on it
// and the evaluation reads the size off the epoch files.
TEST(Tools, ManyRelationsAndALargeSizeThroughEveryTool) {
  TempDir dir;
  std::string train, valid, test;
  // Relation and head together repeat after 630 lines, the least common multiple of 14 and 90, so
  // the last 70 lines repeat the first 70. All 14 relations and 90 entities occur.
  for (int n = 0; n < 700; ++n) {
    std::string r = std::string("r") + std::to_string(n % 14);
    train += std::string("e") + std::to_string(n % 90) + "\t" + r + "\te" + std::to_string((n * 11 + 5) % 90) + "\n";
  }
  // Two lines per relation in both files. The valid lines follow the training rule for the same n
  // and so are training triples too; the test lines use other heads, e30 to e57, and another rule
  // for the tail.
  for (int n = 0; n < 28; ++n) {
    std::string r = std::string("r") + std::to_string(n % 14);
    valid += "e" + std::to_string(n) + "\t" + r + "\te" + std::to_string((n * 11 + 5) % 90) + "\t1\n";
    test += "e" + std::to_string(n + 30) + "\t" + r + "\te" + std::to_string((n * 7 + 3) % 90) + "\t1\n";
  }
  dir.write("raw/train.txt", train);
  dir.write("raw/valid.txt", valid);
  dir.write("raw/test.txt", test);
  ASSERT_EQ(tool("kgsparse-import", dir.path(), {"--input", "raw", "--output", "data"}).status, 0);
  RunResult patterns = tool("kgsparse-patterns", dir.path(), {"--data", "data", "--size", "24"});
  ASSERT_EQ(patterns.status, 0) << patterns.err;
  std::string heads = dir.read("data/set_num_l.txt");
  // One line for each relation and component, 14 * 24 = 336.
  EXPECT_EQ(std::count(heads.begin(), heads.end(), '\n'), 14 * 24);
  ASSERT_EQ(tool("kgsparse-init", dir.path(), {"--data", "data", "--size", "24", "--epochs", "5"}).status, 0);
  RunResult trained = run_kgsparse(
      dir.path(), {"-data", "data", "-output", "run", "-size", "24", "-epochs", "2", "-seed", "4", "-batches", "10"});
  ASSERT_EQ(trained.status, 0) << trained.err;
  EXPECT_NE(trained.out.find("size = 24\n"), std::string::npos);
  EXPECT_NE(trained.out.find("relation_num=14\nentity_num=90\n"), std::string::npos);
  // Epoch files count from 0, so the second of two epochs ends in 1.
  std::string relations = dir.read("run/relation2vec.bern1");
  EXPECT_EQ(std::count(relations.begin(), relations.end(), '\n'), 14);
  // As many tabs as numbers: a tab follows each number, the last of a row included.
  EXPECT_EQ(std::count(relations.begin(), relations.end(), '\t'), 14 * 24);
  // No --size is given, so the evaluation has to find 24 from the files in run.
  RunResult judged = tool("kgsparse-eval", dir.path(),
                          {"--data", "data", "--model-dir", "run", "--epochs", "0:1:1", "--threads", "2"});
  EXPECT_EQ(judged.status, 0) << judged.err;
  // r13 is the last of the relations r0 to r13, so its presence shows that the report goes beyond
  // the plain 11.
  EXPECT_NE(judged.out.find("r13"), std::string::npos);
  // A size that contradicts the files must be refused with a message naming both sizes, not used
  // to misread them.
  RunResult other =
      tool("kgsparse-eval", dir.path(), {"--data", "data", "--model-dir", "run", "--epochs", "1", "--size", "20"});
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find("--size 20: the epoch files of run are of size 24"), std::string::npos) << other.err;
}

}  // namespace

namespace {

// Inputs that are no files, and an empty training file: every tool refuses
// them with one line, and a good data folder stays as it was.
TEST(Tools, InputsThatAreNoFilesAreRefusedAndNothingIsOverwritten) {
  struct Case {
    const char* tool;
    std::vector<std::string> args;
    // "raw folder" and "raw empty" do the same to raw/train.txt, the input of the import.
    const char* prepare;  // "folder": data/train.txt a folder; "empty": an empty one
    // The text expected right after "<tool>: error: "; it may be just the beginning of the
    // message.
    const char* err;
  };
  const Case cases[] = {
      {"kgsparse-patterns", {"--data", "data"}, "folder", "data/train.txt: cannot open: it is a folder, not a file"},
      {"kgsparse-init", {"--data", "data", "--epochs", "1"}, "folder", "data/train.txt: cannot open: it is a folder"},
      {"kgsparse-patterns", {"--data", "data"}, "empty", "data/train.txt: holds no training triple"},
      {"kgsparse-init", {"--data", "data", "--epochs", "1"}, "empty", "data/train.txt: holds no training triple"},
      {"kgsparse-import",
       {"--input", "raw", "--output", "data"},
       "raw folder",
       "raw/train.txt: cannot open: it is a folder"},
      {"kgsparse-import", {"--input", "raw", "--output", "data"}, "raw empty", "raw: no training triple to import"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    small_data(50).write(dir);
    const std::string prepare = c.prepare;
    if (prepare == "folder" || prepare == "empty") {
      // The file has to go first, since a folder cannot be created under the name of an existing
      // file.
      std::filesystem::remove(dir.path() + "/data/train.txt");
      if (prepare == "folder")
        std::filesystem::create_directory(dir.path() + "/data/train.txt");
      else
        dir.write("data/train.txt", "");
    } else {
      if (prepare == "raw folder")
        std::filesystem::create_directories(dir.path() + "/raw/train.txt");
      else
        dir.write("raw/train.txt", "");
    }
    // One file from the output of each of the three tools: ids from the import, patterns, and
    // vectors. Read after the preparation and before the run, so any difference comes from the
    // tool.
    const std::string before =
        dir.read("data/entity2id.txt") + dir.read("data/set_num_l.txt") + dir.read("data/entity2vec.bern");
    RunResult run = tool(c.tool, dir.path(), c.args);
    EXPECT_EQ(run.status, 1) << c.tool << " " << c.prepare;
    EXPECT_NE(run.err.find(std::string(c.tool) + ": error: " + c.err), std::string::npos) << run.err;
    EXPECT_EQ(dir.read("data/entity2id.txt") + dir.read("data/set_num_l.txt") + dir.read("data/entity2vec.bern"),
              before)
        << c.tool << " " << c.prepare;
  }
}

// Two trainers started together into one folder, many times: exactly one
// runs, the other is refused at once naming the folder, and the files are
// those of the one that ran.
TEST(Tools, TwoRunsIntoOneFolderNeverTearEachOther) {
  TempDir dir;
  small_data(250).write(dir);
  // Each round takes a new folder, because one that holds the files of an earlier run is itself a
  // reason for refusal.
  for (int round = 0; round < 8; ++round) {
    const std::string out = "out" + std::to_string(round);
    std::vector<std::thread> runs;
    RunResult results[2];
    for (int n = 0; n < 2; ++n)
      runs.emplace_back([&, n] {
        // n is captured by value, as the loop goes on changing its own. Each thread writes just
        // its own element of results, and the joins below come before anything reads them. The
        // seeds differ, 1 and 2, so the files show which run wrote them.
        results[n] =
            run_kgsparse(dir.path() + "/run", {"-seed", std::to_string(n + 1), "-epochs", "30", "-output", out});
      });
    for (std::thread& t : runs) t.join();
    int ran = 0;
    for (int n = 0; n < 2; ++n) {
      if (results[n].status == 0) {
        ++ran;
        // The same seed run without a rival, into a folder of its own, gives the bytes the
        // contested folder must hold.
        RunResult alone = run_kgsparse(dir.path() + "/run",
                                       {"-seed", std::to_string(n + 1), "-epochs", "30", "-output", out + "-alone"});
        ASSERT_EQ(alone.status, 0) << alone.err;
        // 30 epochs count from 0 to 29, so this compares two files of the last epoch and one from
        // the middle of the run.
        for (const char* file : {"relation2vec.bern29", "A_h.bern29", "entity2vec.bern12"})
          EXPECT_EQ(dir.read("run/" + out + "/" + file), dir.read("run/" + out + "-alone/" + file)) << file;
      } else {
        EXPECT_EQ(results[n].status, 1);
        const std::string& err = results[n].err;
        // Which message comes depends on timing: the loser meets the winner either still writing
        // or already finished. Both are correct refusals.
        EXPECT_TRUE(
            err.find("kgsparse: error: " + out + ": another run is writing into this folder") != std::string::npos ||
            err.find("kgsparse: error: " + out + ": the folder holds the files of another run") != std::string::npos)
            << err;
      }
    }
    // 0 would mean that the two refused each other, 2 that both wrote into the folder.
    EXPECT_EQ(ran, 1) << "round " << round;
  }
}

// Output lost on a full disk is an error, never a success: every program
// that writes to standard output says so and ends with status 1.
TEST(Tools, StandardOutputThatCannotBeWrittenFails) {
  TempDir dir;
  small_data(250).write(dir);
  // Small labelled files for the evaluation, one line with 1 and one with -1 in each.
  dir.write("data/valid.txt", "e0\tr0\te1\t1\ne0\tr0\te4\t-1\n");
  dir.write("data/test.txt", "e2\tr0\te5\t1\ne3\tr1\te4\t-1\n");
  dir.write("raw/train.txt", "a\tr\tb\nb\tr\tc\n");
  const std::string tools = KGSPARSE_TOOLS_DIR;
  const struct {
    const char* name;
    std::string command;
  } cases[] = {
      {"trainer", std::string(KGSPARSE_BIN) + " -seed 1 -epochs 1 -data data -output out"},
      {"import", tools + "/kgsparse-import --input raw --output imported"},
      {"patterns", tools + "/kgsparse-patterns --data data"},
      {"eval", tools + "/kgsparse-eval --data data --start --no-link"},
  };
  for (const auto& c : cases) {
    // Writes to /dev/full fail as on a full disk. The shell redirects standard output alone, so
    // the error message still arrives in run.err. Short output may stay in a buffer until the
    // program ends, so a program has to check the final flush as well as its writes.
    RunResult run = run_program(dir.path(), {"/bin/sh", "-c", c.command + " > /dev/full"});
    EXPECT_EQ(run.status, 1) << c.name << ": " << run.err;
    // The program's name is left out of the match, since it differs from case to case.
    EXPECT_NE(run.err.find(": error: standard output: cannot write: "), std::string::npos) << c.name << ": " << run.err;
  }
}

TEST(Tools, EveryProgramAnswersVersion) {
  TempDir dir;
  const std::string tools = KGSPARSE_TOOLS_DIR;
  // The trainer appears twice because it must accept the option with one dash and with two.
  const struct {
    std::string path, name, option;
  } programs[] = {
      {KGSPARSE_BIN, "kgsparse", "-version"},
      {KGSPARSE_BIN, "kgsparse", "--version"},
      {tools + "/kgsparse-import", "kgsparse-import", "--version"},
      {tools + "/kgsparse-patterns", "kgsparse-patterns", "--version"},
      {tools + "/kgsparse-init", "kgsparse-init", "--version"},
      {tools + "/kgsparse-eval", "kgsparse-eval", "--version"},
      {tools + "/kgsparse-predict", "kgsparse-predict", "--version"},
      {tools + "/kgsparse-export", "kgsparse-export", "--version"},
      {tools + "/kgsparse-run", "kgsparse-run", "--version"},
  };
  for (const auto& p : programs) {
    // The folder is empty, so the answer cannot depend on any data being there.
    RunResult run = run_program(dir.path(), {p.path, p.option});
    EXPECT_EQ(run.status, 0) << p.name << ": " << run.err;
    // An exact comparison: one line with name and version, and nothing else on standard output.
    EXPECT_EQ(run.out, p.name + " " + KGSPARSE_VERSION + "\n") << p.name;
  }
}

}  // namespace
