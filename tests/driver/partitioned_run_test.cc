// Runs of the built trainer in its partitioned mode: against the plain
// partitioned loop of the reference model, against the plain trainer with
// one partition, over thread counts, and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>

#include "support/fixture.h"
#include "support/generated_data.h"
#include "util/number_text.h"

using namespace kgsparse;

namespace {

const Shape& shape_named(const std::string& name) {
  for (const Shape& s : differential_shapes())
    if (name == s.name) return s;
  throw std::runtime_error("no shape " + name);
}

std::vector<std::string> shape_args(const Shape& s, int seed, int epochs, int batches) {
  std::vector<std::string> args{"-seed",   std::to_string(seed),     "-size",    std::to_string(s.size),
                                "-method", std::to_string(s.method), "-margin",  "2",
                                "-epochs", std::to_string(epochs),   "-batches", std::to_string(batches)};
  if (s.rate != 0.001) args.insert(args.end(), {"-rate", format_double(s.rate)});
  return args;
}

// The epoch files of a working folder (the trainer's other files aside).
std::vector<std::string> epoch_files(const TempDir& dir) {
  std::vector<std::string> files = dir.list("run");
  std::erase_if(files, [](const std::string& f) {
    return f == "kgsparse.checkpoint" || f == "run.json" || f == "kgsparse.partitions";
  });
  return files;
}

// Every epoch file of b as a's, and as many; says which differ.
void expect_same_files(const TempDir& a, const TempDir& b, const std::string& name, std::size_t count) {
  const std::vector<std::string> files = epoch_files(a);
  ASSERT_EQ(files.size(), count) << name;
  ASSERT_EQ(epoch_files(b), files) << name;
  int differing = 0;
  for (const std::string& file : files)
    if (a.read("run/" + file) != b.read("run/" + file) && differing++ < 3) ADD_FAILURE() << name << ": " << file;
  EXPECT_EQ(differing, 0) << name;
}

struct PartitionedCase {
  const char* shape;
  int partitions;
  int batches;  // of the case, which keeps each bucket's batches below its entities
  int epochs;
};

// Shapes with buckets of every kind: diagonal ones, empty ones (fewer
// triples than batches), repeated triples, names the id files do not list,
// relations in some buckets only, and buckets large enough to train on
// three threads.
const PartitionedCase kPartitionedCases[] = {
    {"bern, size 20", 2, 10, 12},
    {"unif, size 20, repeats", 3, 12, 12},
    {"bern, size 7, empty and repeated pattern entries", 2, 16, 12},
    {"unif, size 12, unlisted names", 3, 10, 12},
    {"bern, 40 relations, size 7, 7 batches", 4, 7, 10},
    {"bern, 700 entities, batches of 680 samples", 2, 3, 6},
    {"bern, 700 entities, batches of 680 samples", 5, 3, 6},
    {"unif, 18 relations, size 9, batches of 510 samples", 3, 2, 8},
    {"bern, one relation of most triples, batches of 600", 3, 3, 6},
    {"bern, 2400 entities, 8000 triples", 2, 3, 4},
};

// The trainer's partitioned mode on any thread count writes the bytes of
// the plain partitioned loop: the schedule, the bucket's negatives, its
// reseeding and the round's combination of the relations as designed.
class PartitionedDifferential : public ::testing::TestWithParam<int> {};

TEST_P(PartitionedDifferential, TrainerWritesThePlainPartitionedBytes) {
  const int threads = GetParam();
  std::uint64_t seed = 40;
  for (const PartitionedCase& c : kPartitionedCases) {
    const Shape& s = shape_named(c.shape);
    const std::string name = std::string(c.shape) + ", " + std::to_string(c.partitions) + " partitions, " +
                             std::to_string(threads) + " threads";
    DataSet d = make_data(s, seed++);
    std::vector<std::string> args = shape_args(s, 500 + static_cast<int>(seed), c.epochs, c.batches);
    args.insert(args.end(), {"-partitions", std::to_string(c.partitions)});
    TempDir reference;
    d.write(reference);
    std::vector<std::string> argv{KGSPARSE_REFERENCE_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult plain = run_program(reference.path() + "/run", argv);
    ASSERT_EQ(plain.status, 0) << name << ": " << plain.err;

    TempDir trainer;
    d.write(trainer);
    std::vector<std::string> with_threads = args;
    with_threads.insert(with_threads.end(), {"-threads", std::to_string(threads)});
    RunResult fast = run_kgsparse(trainer.path() + "/run", with_threads);
    ASSERT_EQ(fast.status, 0) << name << ": " << fast.err;
    EXPECT_EQ(fast.out, plain.out) << name;
    expect_same_files(reference, trainer, name, 4u * c.epochs);
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, PartitionedDifferential, ::testing::Values(1, 3),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

// One partition is the plain trainer: the same lines and epoch files, on
// one thread and several.
TEST(PartitionedRun, OnePartitionIsThePlainTrainer) {
  std::uint64_t seed = 70;
  for (const char* shape :
       {"bern, size 20", "unif, size 20, repeats", "bern, size 1, many relations",
        "bern, 700 entities, batches of 680 samples", "bern, 18 relations, size 20, fewer triples than batches"}) {
    const Shape& s = shape_named(shape);
    DataSet d = make_data(s, seed++);
    const int epochs = std::min(s.epochs, 15);
    const std::vector<std::string> args = shape_args(s, 900 + static_cast<int>(seed), epochs, s.batches);
    for (int threads : {1, 3}) {
      const std::string name = std::string(shape) + ", " + std::to_string(threads) + " threads";
      std::vector<std::string> with_threads = args;
      with_threads.insert(with_threads.end(), {"-threads", std::to_string(threads)});
      TempDir plain_dir, one_dir;
      d.write(plain_dir);
      d.write(one_dir);
      RunResult plain = run_kgsparse(plain_dir.path() + "/run", with_threads);
      ASSERT_EQ(plain.status, 0) << name << ": " << plain.err;
      with_threads.insert(with_threads.end(), {"-partitions", "1"});
      RunResult one = run_kgsparse(one_dir.path() + "/run", with_threads);
      ASSERT_EQ(one.status, 0) << name << ": " << one.err;
      EXPECT_EQ(one.out, plain.out) << name;
      expect_same_files(plain_dir, one_dir, name, 4u * epochs);
    }
  }
}

// More partitions train other bytes than one (the negatives come from the
// buckets, the relations move by rounds), and the run keeps its buckets and
// partitions in its folder.
TEST(PartitionedRun, PartitionsChangeTheModelAndStandOnDisk) {
  const Shape& s = shape_named("bern, size 20");
  DataSet d = make_data(s, 3);
  const std::vector<std::string> args = shape_args(s, 17, 3, 20);
  TempDir one, three;
  d.write(one);
  d.write(three);
  std::vector<std::string> with_one = args, with_three = args;
  with_one.insert(with_one.end(), {"-partitions", "1"});
  with_three.insert(with_three.end(), {"-partitions", "3"});
  ASSERT_EQ(run_kgsparse(one.path() + "/run", with_one).status, 0);
  RunResult run = run_kgsparse(three.path() + "/run", with_three);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(one.read("run/entity2vec.bern2"), three.read("run/entity2vec.bern2"));
  EXPECT_NE(one.read("run/relation2vec.bern2"), three.read("run/relation2vec.bern2"));
  // The buckets, the record of the last round and one generation of each
  // partition, the last written.
  const std::vector<std::string> kept = three.list("run/kgsparse.partitions");
  ASSERT_EQ(kept.size(), 5u);
  EXPECT_EQ(kept[0], "buckets");
  for (int p = 0; p < 3; ++p) EXPECT_EQ(kept[1 + p].rfind("entities." + std::to_string(p) + ".", 0), 0u) << kept[1 + p];
  EXPECT_EQ(kept[4], "round");
  // The entity file holds every entity, one line each.
  const std::string entities = three.read("run/entity2vec.bern2");
  EXPECT_EQ(std::count(entities.begin(), entities.end(), '\n'), s.entities);
}

TEST(PartitionedRun, RefusalsNameTheirCause) {
  struct Case {
    std::string train;  // of small_data's six entities; empty: small_data(600)'s
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {"", {"-partitions", "0"}, "kgsparse: error: -partitions: '0' is not a whole number from 1 to 4096\n"},
      {"",
       {"-partitions", "7"},
       "kgsparse: error: -partitions: 7 partitions of 6 entities: give at most one "
       "partition per entity\n"},
      {"",
       {"-partitions", "2", "-resume"},
       "kgsparse: error: kgsparse.partitions/round: no partitioned run to continue (-resume)\n"},
      {"",
       {"-partitions", "2", "-keep-last", "2"},
       "kgsparse: error: -partitions: a partitioned run keeps every "
       "saved epoch (-keep-last)\n"},
      {"",
       {"-partitions", "2", "-self-negatives", "0.5"},
       "kgsparse: error: -partitions: a partitioned run draws no own entities (-self-negatives)\n"},
      // 600 triples in 100 batches of six: bucket (0, 0) holds 200 of them,
      // batches of two; with 20 batches, of ten, more than its 3 entities.
      {"",
       {"-partitions", "2", "-batches", "20"},
       "kgsparse: error: bucket (0, 0): 200 triples make batches of 10 "
       "samples, more than its 3 entities; give fewer -partitions or "
       "more -batches\n"},
      // (e0, r0) knows every entity of partitions 0 and 1 as a tail: e0 to
      // e2 in bucket (0, 0), e3 to e5 in bucket (0, 1).
      {"e0 r0 e0\ne0 r0 e1\ne0 r0 e2\ne0 r0 e3\ne0 r0 e4\ne0 r0 e5\ne1 r1 e2\n",
       {"-partitions", "2", "-batches", "1"},
       "kgsparse: error: bucket (0, 1): every entity of its partitions is a known tail for one of its triples: no "
       "corrupted triple can be drawn for it\n"},
      // (r0, e4) knows every entity as a head: e0 to e2 in bucket (0, 1),
      // e3 to e5 in bucket (1, 1).
      {"e0 r0 e4\ne1 r0 e4\ne2 r0 e4\ne3 r0 e4\ne4 r0 e4\ne5 r0 e4\ne1 r1 e5\n",
       {"-partitions", "2", "-batches", "1"},
       "kgsparse: error: bucket (0, 1): every entity of its partitions is a known head for one of its triples: no "
       "corrupted triple can be drawn for it\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    DataSet d = small_data(600);
    if (!c.train.empty()) d.train = c.train;
    d.write(dir);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-seed", "1", "-epochs", "2"});
    RunResult run = run_kgsparse(dir.path() + "/run", args);
    EXPECT_EQ(run.status, 1) << c.error;
    const std::size_t at = run.err.find("kgsparse: error:");
    EXPECT_EQ(at == std::string::npos ? run.err : run.err.substr(at), c.error);
    EXPECT_TRUE(epoch_files(dir).empty()) << c.error;
  }
}

}  // namespace

namespace {

// A partitioned run into an output folder writes run.json as the plain run
// does, and the tools load its model by it.
TEST(PartitionedRun, TheToolsLoadAPartitionedRun) {
  const Shape& s = shape_named("bern, size 20");
  TempDir dir;
  DataSet d = make_data(s, 8);
  d.write(dir);
  // Held-out triples for the judgement: the first training lines.
  std::string held;
  std::istringstream lines(d.train);
  for (std::string line; held.size() < 400 && std::getline(lines, line);) held += line + "\n";
  dir.write("data/valid.txt", held);
  dir.write("data/test.txt", held);
  std::vector<std::string> args = shape_args(s, 21, 3, 20);
  args.insert(args.end(), {"-partitions", "3", "-output", "out", "-save-every", "2"});
  RunResult run = run_kgsparse(dir.path() + "/run", args);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string record = dir.read("run/out/run.json");
  EXPECT_NE(record.find("\"last_epoch\": 2"), std::string::npos) << record;
  EXPECT_NE(record.find("\"saved\": [1, 2]"), std::string::npos) << record;
  EXPECT_NE(record.find("\"seed\": 21"), std::string::npos) << record;
  RunResult judged = run_program(dir.path() + "/run", {std::string(KGSPARSE_TOOLS_DIR) + "/kgsparse-eval", "--run",
                                                       "out", "--epochs", "last", "--threads", "2"});
  ASSERT_EQ(judged.status, 0) << judged.err;
  EXPECT_NE(judged.out.find("chosen model: epoch 2"), std::string::npos) << judged.out;
}

// (e0, r0) knows every entity of partition 1 as a tail; bucket (0, 1) draws
// its corrupted tails from partition 0 as well, so it trains.
TEST(PartitionedRun, ABucketDrawsItsCorruptedEntitiesFromBothPartitions) {
  TempDir dir;
  DataSet d = small_data(600);
  d.train = "e0 r0 e3\ne0 r0 e4\ne0 r0 e5\ne1 r1 e2\n";
  d.write(dir);
  RunResult run = run_kgsparse(dir.path() + "/run", {"-partitions", "2", "-batches", "1", "-seed", "1", "-epochs", "2"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\nepoch:1 "), std::string::npos) << run.out;
  EXPECT_FALSE(epoch_files(dir).empty());
}

}  // namespace
