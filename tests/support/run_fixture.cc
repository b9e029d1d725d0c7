/*
 * Writes the inputs that the tool tests share, runs the built tools on them and reads a run's
 * results back for comparison. A test either writes the raw triples and trains on them with
 * kRunArgs, or writes a finished hand-made run and skips training. File names and arguments are
 * relative to the test's folder, so the tools must be started there.
 */
#include "support/run_fixture.h"

#include <filesystem>

RunResult tool(const char* name, const std::string& cwd, std::vector<std::string> args, const ProcessControl& control) {
  args.insert(args.begin(), std::string(KGSPARSE_TOOLS_DIR) + "/" + name);
  return run_program(cwd, args, control);
}

void write_raw(const TempDir& dir, int extra, bool labelled) {
  std::string train, valid, test;
  // Head, relation and tail depend only on n modulo 30, so the lines cycle through 30 distinct
  // triples and extra adds repeats, not new facts.
  for (int n = 0; n < 400 + extra; ++n)
    train += std::string("e") + std::to_string(n % 30) + "\tr" + std::to_string(n % 3) + "\te" +
             std::to_string((n * 7 + 3) % 30) + "\n";
  for (int n = 0; n < 12; ++n) {
    valid += std::string("e") + std::to_string(n) + "\tr" + std::to_string(n % 3) + "\te" +
             std::to_string((n * 5 + 1) % 30) + (labelled ? "\t1\n" : "\n");
    test += std::string("e") + std::to_string(n + 9) + "\tr" + std::to_string(n % 3) + "\te" +
            std::to_string((n * 11 + 2) % 30) + (labelled ? "\t1\n" : "\n");
  }
  dir.write("raw/train.txt", train);
  dir.write("raw/valid.txt", valid);
  dir.write("raw/test.txt", test);
}

// Each flag must be followed directly by its value, since tests find a flag and overwrite the next
// element.
const std::vector<std::string> kRunArgs{"--input",      "raw", "--output",      "run", "--epochs",   "40",
                                        "--save-every", "10",  "--init-epochs", "5",   "--batches",  "20",
                                        "--threads",    "2",   "--size",        "16",  "--patience", "0"};

void write_hand_run(const TempDir& dir) {
  write_hand_data(dir, {"a", "b", "c", "d"});
  // Rows follow the order a, b, c, d. With r = (1, 0), the test triple (b, r, c) is at distance
  // |0.5 - 1 - 1| = 1.5. The suffix 5 must match "saved" in run.json.
  dir.write("run/entity2vec.bern5", "0\t0\t\n1\t0\t\n0.5\t0\t\n0\t3\t\n");
  dir.write("run/relation2vec.bern5", "1\t0\t\n");
  dir.write("run/A_h.bern5", "1\t0\t\n0\t1\t\n");
  dir.write("run/A_t.bern5", "1\t0\t\n0\t1\t\n");
  dir.write("run/run.json",
            "{\n  \"data\": \"" + dir.path() + "/data\",\n  \"method\": \"bern\",\n  \"saved\": [5]\n}\n");
}

namespace {

bool step_console(const std::string& name) {
  for (const char* console : {"logs/import.txt", "logs/patterns.txt", "logs/init.txt", "logs/judge.txt",
                              "logs/evaluate.txt", "logs/train.err", "logs/times.txt"})
    if (name == console) return true;
  return false;
}

}  // namespace

std::map<std::string, std::string> run_files(const std::string& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    // Keys are paths relative to folder, so runs in different folders can be compared.
    if (entry.is_regular_file() && !step_console(name)) files[name] = read_file(entry.path().string());
  }
  return files;
}
