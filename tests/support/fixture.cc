/*
 * Supports tests with scratch directories, child processes whose output is captured, and small
 * generated data sets. DataSet::write and write_hand_data put input files into a TempDir, and
 * run_kgsparse starts the program in a given directory and returns its output and exit state;
 * reset_globals serves code that uses the loading globals inside the test process. A TempDir
 * removes its directory when destroyed, so it has to outlive whatever uses its path.
 */
#include "support/fixture.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "loading/globals.h"
#include "loading/patterns.h"
#include "model/train.h"
#include "util/run_settings.h"

using namespace kgsparse;

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "kgsparse-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void TempDir::write(const std::string& relative, const std::string& text) const {
  fs::path p = fs::path(path_) / relative;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::vector<std::string> epoch_lines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("epoch:", 0) == 0) lines.push_back(line);
  return lines;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A file that cannot be opened yields an empty string rather than an error.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string TempDir::read(const std::string& relative) const {
  return read_file((fs::path(path_) / relative).string());
}

bool TempDir::exists(const std::string& relative) const { return fs::exists(fs::path(path_) / relative); }

std::vector<std::string> TempDir::list(const std::string& relative) const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(fs::path(path_) / relative))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Output goes to files rather than pipes, so a child that writes a lot cannot block while the
// parent waits. Status 127 is used for a failed chdir or exec, and _exit leaves without running
// exit handlers inherited from the test process. execv searches no PATH, so argv must start with a
// usable path.
RunResult run_program(const std::string& cwd, const std::vector<std::string>& argv, const ProcessControl& control) {
  TempDir capture;
  std::string out_path = capture.path() + "/out";
  std::string err_path = capture.path() + "/err";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    for (const auto& [name, value] : control.env) setenv(name.c_str(), value.c_str(), 1);
    // The limits are set in the child only and survive exec. This one also covers the captured
    // output, since that goes to regular files.
    if (control.file_size_limit > 0) {
      struct rlimit limit;
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(control.file_size_limit);
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    for (auto [resource, bytes] : {std::pair{RLIMIT_AS, control.address_space_limit},
                                   std::pair{RLIMIT_STACK, control.stack_limit}})
      if (bytes > 0) {
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(bytes);
        setrlimit(resource, &limit);
      }
    if (control.alarm_seconds > 0) alarm(control.alarm_seconds);  // kept across exec
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null_in = open("/dev/null", O_RDONLY);
    dup2(out, 1);
    dup2(err, 2);
    dup2(null_in, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  if (control.signal != 0) {
    // The file, or with file_prefix any file whose path starts with
    // signal_after_file (temporary files add a unique ending to their name).
    auto appeared = [&] {
      fs::path wanted(control.signal_after_file);
      if (!control.file_prefix) return fs::exists(wanted);
      std::error_code error;
      // A directory that cannot be opened gives an empty iteration instead of an exception, so the
      // caller goes on polling.
      for (const auto& entry : fs::directory_iterator(wanted.parent_path(), error))
        if (entry.path().filename().string().rfind(wanted.filename().string(), 0) == 0) return true;
      return false;
    };
    // 600000 waits of 100 microseconds make at least 60 seconds; after that the signal is sent
    // even if the file has not appeared.
    for (int waited = 0; !control.signal_after_file.empty() && waited < 600000 && !appeared(); ++waited) usleep(100);
    usleep(control.signal_after_ms * 1000);
    // The child has not been waited for yet, so the pid still belongs to it even if it has already
    // ended.
    kill(pid, control.signal);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  RunResult result;
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

RunResult run_kgsparse(const std::string& cwd, const std::vector<std::string>& args, const ProcessControl& control) {
  std::vector<std::string> argv{KGSPARSE_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(cwd, argv, control);
}

void reset_globals() {
  reset_loading_globals();
  version = "bern";
  run_settings = RunSettings();
  L1_flag = true;
  train = Train();
}

void DataSet::write(const TempDir& dir) const {
  dir.write("data/entity2id.txt", entity2id);
  dir.write("data/relation2id.txt", relation2id);
  dir.write("data/train.txt", train);
  dir.write("data/set_num_l.txt", set_num_l);
  dir.write("data/set_num_r.txt", set_num_r);
  dir.write("data/entity2vec.bern", entity2vec);
  dir.write("data/relation2vec.bern", relation2vec);
  fs::create_directories(fs::path(dir.path()) / "run");
}

// Each line is a count followed by that many indices, so line i of a block lists just i; 11 blocks
// of 20 make 220 lines.
std::string diagonal_patterns() {
  std::string text;
  for (int r = 0; r < 11; ++r)
    for (int i = 0; i < 20; ++i) text += "1 " + std::to_string(i) + "\n";
  return text;
}

DataSet small_data(int triples) {
  DataSet d;
  d.entity2id = "e0 0\ne1 1\ne2 2\ne3 3\ne4 4\ne5 5\n";
  d.relation2id = "r0 0\nr1 1\n";
  std::ostringstream train;
  // The triples repeat after 6: n = 1 gives e1 r1 e0, and n = 6 gives e0 r0 e1 just as n = 0 does.
  // Head and tail always differ, because 4n + 1 is odd and so no multiple of 6.
  for (int n = 0; n < triples; ++n) train << "e" << n % 6 << "\tr" << n % 2 << "\te" << (n * 5 + 1) % 6 << "\n";
  d.train = train.str();
  std::string patterns;
  for (int r = 0; r < 11; ++r)
    for (int i = 0; i < 20; ++i) {
      // Rows 0 and 1 both list 0 and 1, and row 19 lists 18 and 19, so indices stay below 20 and
      // each row includes its own.
      int lo = i == 0 ? 0 : i - 1;
      patterns += "2 " + std::to_string(lo) + " " + std::to_string(lo + 1) + "\n";
    }
  d.set_num_l = patterns;
  d.set_num_r = diagonal_patterns();
  std::ostringstream vectors;
  for (int e = 0; e < 6; ++e) {
    // Remainders 0 to 10 become -5 to 5, so values lie between -0.25 and 0.25; e = 1 and i = 2
    // give 13 % 11 - 5 = -3, or -0.15.
    for (int i = 0; i < 20; ++i) vectors << ((e * 7 + i * 3) % 11 - 5) * 0.05 << " ";
    vectors << "\n";
  }
  d.entity2vec = vectors.str();
  d.relation2vec = vectors.str();  // the first two rows serve the relations
  return d;
}

// Only the id list changes; the triples still name entities from e0 to e5 and the vector tables
// keep their six rows.
DataSet small_data_with_entities(int triples, int entities) {
  DataSet d = small_data(triples);
  std::ostringstream ids;
  for (int e = 0; e < entities; ++e) ids << "e" << e << " " << e << "\n";
  d.entity2id = ids.str();
  return d;
}

// The triples name a, b, c and d, so entities has to hold these for each name to get an id, which
// is its position in the list. No start vectors are written.
void write_hand_data(const TempDir& dir, const std::vector<std::string>& entities) {
  std::string ids;
  for (std::size_t e = 0; e < entities.size(); ++e) ids += entities[e] + "\t" + std::to_string(e) + "\n";
  dir.write("data/entity2id.txt", ids);
  dir.write("data/relation2id.txt", "r\t0\n");
  dir.write("data/train.txt", "a\tr\tb\n");
  dir.write("data/valid.txt", "a\tr\tc\t1\nd\tr\ta\t-1\n");
  dir.write("data/test.txt", "b\tr\tc\t1\n");
  std::string patterns;
  for (int n = 0; n < 11 * 20; ++n) patterns += "2 0 1\n";
  dir.write("data/set_num_l.txt", patterns);
  dir.write("data/set_num_r.txt", patterns);
}
