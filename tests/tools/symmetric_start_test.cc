// Relations that hold both ways: found in the training triples, pre-trained
// as reflections, handed to the trainer as start matrices and judged with
// the start vectors; and the pre-training's own-entity negatives.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "init/symmetric_relations.h"
#include "init/translation_model.h"
#include "support/fixture.h"

using namespace kgsparse;

namespace {

RunResult run_tool(const char* tool, const std::string& cwd, std::vector<std::string> args) {
  args.insert(args.begin(), std::string(KGSPARSE_TOOLS_DIR) + "/" + tool);
  return run_program(cwd, args);
}

TEST(SymmetricRelations, ShareOfTriplesWhoseReverseIsKnown) {
  // Relation 0: (0,1), (1,0), (2,3), (3,2): all reversed. Relation 1:
  // (0,1), (1,0), (0,2), (2,4): half. Relation 2: a self-loop and (1, 2):
  // none (self-loops do not count). Relation 3: no triples.
  std::vector<IdTriple> train{{0, 0, 1, 1}, {1, 0, 0, 1}, {2, 0, 3, 1}, {3, 0, 2, 1}, {0, 1, 1, 1}, {1, 1, 0, 1},
                              {0, 1, 2, 1}, {2, 1, 4, 1}, {5, 2, 5, 1}, {1, 2, 2, 1}, {1, 0, 0, 1}};
  struct Case {
    double share;
    std::vector<char> want;
  };
  const Case cases[] = {{1.0, {1, 0, 0, 0}}, {0.5, {1, 1, 0, 0}}, {0.51, {1, 0, 0, 0}}, {0.01, {1, 1, 0, 0}}};
  for (const Case& c : cases) EXPECT_EQ(symmetric_relations(train, 4, c.share), c.want) << c.share;
}

TEST(SymmetricRelations, AReflectedRelationScoresHeadPlusRelationPlusTail) {
  std::vector<IdTriple> train{{0, 0, 1, 1}, {1, 0, 0, 1}, {0, 1, 1, 1}};
  InitOptions o;
  o.size = 2;
  o.symmetric = 0.5;
  TranslationModel model(3, 2, train, o);
  ASSERT_EQ(model.reflected(), (std::vector<char>{1, 0}));
  for (int e = 0; e < 3; ++e) {
    model.entity[e][0] = 0.1 * (e + 1);
    model.entity[e][1] = -0.2 * e;
  }
  for (int r = 0; r < 2; ++r) {
    model.relation[r][0] = 0.5;
    model.relation[r][1] = 0.25;
  }
  // Entity 0 is (0.1, 0), entity 1 (0.2, -0.2).
  EXPECT_DOUBLE_EQ(model.distance(0, 0, 1), std::fabs(0.1 + 0.5 + 0.2) + std::fabs(0.0 + 0.25 - 0.2));
  EXPECT_DOUBLE_EQ(model.distance(0, 1, 1), std::fabs(0.1 + 0.5 - 0.2) + std::fabs(0.0 + 0.25 + 0.2));
}

// A graph of 40 entities: r0 holds both ways, r1 one way.
std::string two_way_graph() {
  std::ostringstream train;
  for (int n = 0; n < 200; ++n) {
    const int h = n % 40, t = (n * 7 + 3) % 40;
    train << 'e' << h << "\tr0\te" << t << "\ne" << t << "\tr0\te" << h << "\ne" << h << "\tr1\te" << (n * 3 + 1) % 40
          << '\n';
  }
  return train.str();
}

// Minus one on the diagonal of relation r's tail matrix, the identity elsewhere.
std::string matrix_rows(int relations, int size, int minus) {
  std::string text;
  for (int r = 0; r < relations; ++r)
    for (int k = 0; k < size; ++k) {
      for (int i = 0; i < size; ++i) text += i != k ? "0.000000\t" : r == minus ? "-1.000000\t" : "1.000000\t";
      text += "\n";
    }
  return text;
}

TEST(SymmetricStart, PreTrainingWritesStartMatricesTheSameOnAnyThreads) {
  TempDir dir;
  dir.write("raw/train.txt", two_way_graph());
  ASSERT_EQ(run_tool("kgsparse-import", dir.path(), {"--input", "raw", "--output", "data"}).status, 0);
  const std::vector<std::string> base{"--data", "data", "--size", "6", "--epochs", "30"};
  auto init = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = base;
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult r = run_tool("kgsparse-init", dir.path(), args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r;
  };
  init({});
  const std::string plain = dir.read("data/entity2vec.bern");
  EXPECT_FALSE(dir.exists("data/A_h.start"));
  init({"--self-negatives", "0"});
  EXPECT_EQ(dir.read("data/entity2vec.bern"), plain);
  std::string vectors;
  for (const char* threads : {"1", "3"}) {
    RunResult r = init({"--symmetric", "0.9", "--self-negatives", "0.3", "--threads", threads});
    EXPECT_NE(r.err.find("1 of 2 relations symmetric"), std::string::npos) << r.err;
    if (vectors.empty()) vectors = dir.read("data/entity2vec.bern");
    EXPECT_EQ(dir.read("data/entity2vec.bern"), vectors) << threads;
    EXPECT_EQ(dir.read("data/A_h.start"), matrix_rows(2, 6, -1));
    EXPECT_EQ(dir.read("data/A_t.start"), matrix_rows(2, 6, 0));
  }
  EXPECT_NE(vectors, plain);
  // Own-entity negatives alone change the vectors too.
  init({"--self-negatives", "0.3"});
  EXPECT_NE(dir.read("data/entity2vec.bern"), plain);
  EXPECT_NE(dir.read("data/entity2vec.bern"), vectors);
  // Start matrices of an earlier pre-training go with the next one.
  EXPECT_FALSE(dir.exists("data/A_t.start"));
}

TEST(SymmetricStart, TheTrainerStartsFromTheMatricesGiven) {
  TempDir dir;
  small_data(250).write(dir);
  auto train = [&](const std::string& out, std::vector<std::string> extra) {
    std::vector<std::string> args{"-seed", "3", "-epochs", "3", "-output", out};
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult r = run_kgsparse(dir.path() + "/run", args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r;
  };
  const RunResult plain = train("plain", {});
  dir.write("data/A_h.start", matrix_rows(2, 20, -1));
  dir.write("data/A_t.start", matrix_rows(2, 20, -1));
  const RunResult identity = train("identity", {"-start-matrices"});
  EXPECT_EQ(identity.out, plain.out);
  for (const char* stem : {"A_h.bern2", "A_t.bern2", "entity2vec.bern2", "relation2vec.bern2"})
    EXPECT_EQ(dir.read(std::string("run/identity/") + stem), dir.read(std::string("run/plain/") + stem)) << stem;
  dir.write("data/A_t.start", matrix_rows(2, 20, 1));
  const RunResult minus = train("minus", {"-start-matrices"});
  EXPECT_NE(minus.out, plain.out);
  // Relation 1's tail matrix starts at minus the identity: entry [5][5] of its
  // block (line 20 + 5) stays near -1 after three epochs.
  std::istringstream lines(dir.read("run/minus/A_t.bern2"));
  std::string line;
  for (int n = 0; n <= 25; ++n) std::getline(lines, line);
  std::istringstream values(line);
  double v = 0;
  for (int i = 0; i <= 5; ++i) values >> v;
  EXPECT_LT(v, -0.5) << line;
  // Without the files the run is refused.
  std::filesystem::remove(dir.path() + "/data/A_h.start");
  RunResult missing = run_kgsparse(dir.path() + "/run", {"-start-matrices", "-output", "gone", "-epochs", "1"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("A_h.start"), std::string::npos) << missing.err;
}

// A ring of 30 entities: "next" one way, "near" both ways; a tenth of the
// triples held out for validation and another for test.
void write_two_way_ring(const TempDir& dir) {
  std::vector<std::string> lines;
  for (int h = 0; h < 30; ++h) {
    const std::string e = std::string("e") + std::to_string(h);
    lines.push_back(e + "\tnext\te" + std::to_string((h + 1) % 30));
    lines.push_back(e + "\tnear\te" + std::to_string((h + 3) % 30));
    lines.push_back(std::string("e") + std::to_string((h + 3) % 30) + "\tnear\t" + e);
  }
  std::string train, valid, test;
  for (std::size_t n = 0; n < lines.size(); ++n) (n % 10 == 3 ? valid : n % 10 == 7 ? test : train) += lines[n] + "\n";
  dir.write("raw/train.txt", train);
  dir.write("raw/valid.txt", valid);
  dir.write("raw/test.txt", test);
}

// The figures of a model's row in an evaluation's CSV, without its name and epoch.
std::string figures_of(const std::string& csv, const std::string& model) {
  std::istringstream in(csv);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(model + ",", 0) == 0) return line.substr(line.find(',', model.size() + 1) + 1);
  return "";
}

// The start vectors are judged as the model the trainer starts from: with
// the start matrices, as an epoch made of the start files is.
TEST(SymmetricStart, TheStartVectorsAreJudgedWithTheStartMatrices) {
  TempDir dir;
  write_two_way_ring(dir);
  RunResult run = run_tool("kgsparse-run", dir.path(),
                           {"--input", "raw", "--output", "run", "--init-symmetric", "0.5", "--epochs", "2", "--save-every",
                            "1", "--size", "8", "--seed", "1", "--init-epochs", "50", "--threads", "2"});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_NE(dir.read("run/logs/init.txt").find("1 of 2 relations symmetric"), std::string::npos);
  const std::pair<const char*, const char*> start_files[] = {{"relation2vec.bern", "relation2vec.bern0"},
                                                             {"entity2vec.bern", "entity2vec.bern0"},
                                                             {"A_h.start", "A_h.bern0"},
                                                             {"A_t.start", "A_t.bern0"}};
  for (const auto& [from, to] : start_files)
    dir.write(std::string("start/") + to, dir.read(std::string("run/data/") + from));
  auto judge = [&](const std::string& data, const std::string& csv) {
    RunResult r = run_tool("kgsparse-eval", dir.path(),
                           {"--data", data, "--model-dir", "start", "--epochs", "0", "--start", "--csv", csv,
                            "--judgements", csv + ".judged"});
    EXPECT_EQ(r.status, 0) << r.err;
    return dir.read(csv);
  };
  const std::string table = judge("run/data", "start.csv");
  const std::string start = figures_of(table, "start vectors");
  ASSERT_FALSE(start.empty()) << table;
  EXPECT_EQ(start, figures_of(table, "epoch 0")) << table;
  // The run judged them so too.
  EXPECT_EQ(figures_of(dir.read("run/evaluation/epochs.csv"), "start vectors").substr(0, start.size()), start);

  // Other start matrices are another start: not read back from the
  // judgements of these, but judged anew, as identity matrices are.
  std::filesystem::copy(dir.path() + "/run/data", dir.path() + "/identity");
  dir.write("identity/A_t.start", dir.read("identity/A_h.start"));
  const std::string identity = figures_of(judge("identity", "start.csv"), "start vectors");
  EXPECT_NE(identity, start);
  std::filesystem::remove(dir.path() + "/identity/A_h.start");
  std::filesystem::remove(dir.path() + "/identity/A_t.start");
  EXPECT_EQ(figures_of(judge("identity", "plain.csv"), "start vectors"), identity);
}

}  // namespace
