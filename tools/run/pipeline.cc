#include "run/pipeline.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "util/atomic_file.h"
#include "util/error.h"
#include "util/folder_lock.h"
#include "util/number_text.h"
#include "util/run_record.h"

namespace fs = std::filesystem;

namespace {

// FNV-1a over the names and bytes of the input folder's files, in name order.
std::string fingerprint_folder(const std::string& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (entry.is_regular_file()) files.push_back(entry.path());
  if (error) throw Error(folder + ": cannot read the input folder: " + error.message());
  std::sort(files.begin(), files.end());
  std::uint64_t h = 14695981039346656037ULL;
  auto add = [&](const char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ULL;
  };
  for (const fs::path& p : files) {
    std::string name = p.filename().string();
    add(name.c_str(), name.size() + 1);
    std::ifstream in(p, std::ios::binary);
    char block[1 << 16];
    while (in.read(block, sizeof block) || in.gcount() > 0) add(block, static_cast<std::size_t>(in.gcount()));
  }
  char text[32];
  std::snprintf(text, sizeof text, "%016" PRIx64, h);
  return text;
}

// Runs program with args, standard output to out_path and standard error to
// err_path (the same file when equal); returns its exit status (128 + the
// signal when one ended it).
int run_step(const std::string& program, const std::vector<std::string>& args, const std::string& out_path,
             const std::string& err_path) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = fork();
  if (pid < 0) throw Error(program + ": cannot start: " + system_reason());
  if (pid == 0) {
    // A step never outlives the run that started it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() == 1) _exit(125);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = err_path == out_path ? out : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0 || err < 0) _exit(126);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    execv(raw[0], raw.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) throw Error(program + ": lost: " + system_reason());
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

std::string text_of(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}


}  // namespace

std::vector<std::string> pipeline_settings(const PipelineOptions& o) {
  std::vector<std::string> lines = {"input " + fingerprint_folder(o.input),
          "format " + o.format,
          "order " + o.order,
          "size " + std::to_string(o.size),
          "epochs " + std::to_string(o.epochs),
          "save-every " + std::to_string(o.save_every),
          "keep-last " + std::to_string(o.keep_last),
          "seed " + std::to_string(o.seed),
          "margin " + std::to_string(o.margin),
          "method " + std::to_string(o.method == 0 ? 0 : 1),
          "rate " + format_double(o.rate),
          "batches " + std::to_string(o.batches),
          "theta-min " + format_double(o.theta_min),
          "kind " + o.kind,
          "init-epochs " + std::to_string(o.init_epochs),
          "init-rate " + format_double(o.init_rate),
          "init-margin " + format_double(o.init_margin),
          "no-link " + std::string(o.no_link ? "on" : "off")};
  // Settings added later stand in the list only away from their defaults,
  // so that run folders made before them still match.
  if (o.shared) lines.push_back("shared on");
  if (o.init_method != "bern") lines.push_back("init-method " + o.init_method);
  if (o.init_distance != "l1") lines.push_back("init-distance " + o.init_distance);
  return lines;
}

std::string program_folder(const char* argv0) {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) self = fs::absolute(argv0);
  fs::path here = self.parent_path();
  if (fs::exists(here / "kgsparse") && fs::exists(here / "kgsparse-import")) return here.string();
  if (fs::exists(here.parent_path() / "kgsparse")) return here.string();
  return here.string();
}

void run_pipeline(const PipelineOptions& o, const std::string& programs) {
  const std::string run = o.output;
  std::error_code error;
  fs::create_directories(run + "/logs", error);
  if (error) throw Error(run + ": cannot make the run folder: " + error.message());
  lock_folder_for_life(run);

  // The same inputs and settings, or another run.
  const std::vector<std::string> settings = pipeline_settings(o);
  const std::string settings_path = run + "/logs/settings.txt";
  if (fs::exists(settings_path)) {
    std::istringstream before(text_of(settings_path));
    std::vector<std::string> old;
    for (std::string line; std::getline(before, line);) old.push_back(line);
    for (std::size_t n = 0; n < settings.size(); ++n) {
      const std::string now = settings[n];
      const std::string then = n < old.size() ? old[n] : "(none)";
      if (now == then) continue;
      const std::string what = now.substr(0, now.find(' '));
      throw Error(run + ": the run folder was made with " +
                  (what == "input" ? std::string("other input files in ") + o.input
                                   : "--" + then + ", this run has --" + now) +
                  "; choose another --output");
    }
  } else {
    std::string text;
    for (const std::string& line : settings) text += line + "\n";
    write_text_file(settings_path, text);
  }

  auto tools = [&](const std::string& name) {
    fs::path in_folder = fs::path(programs) / name;
    if (fs::exists(in_folder)) return in_folder.string();
    return (fs::path(programs) / "tools" / name).string();
  };
  std::string trainer = (fs::path(programs) / "kgsparse").string();
  if (!fs::exists(trainer)) trainer = (fs::path(programs).parent_path() / "kgsparse").string();
  const std::string data = run + "/data";
  const std::string model = run + "/model";
  const std::string evaluation = run + "/evaluation";
  const std::string threads = std::to_string(o.threads);

  struct Step {
    const char* name;
    const char* title;
    std::string program;
    std::vector<std::string> args;
    std::string out;  // standard output
    std::string err;  // standard error
  };
  std::vector<std::string> import_args{"--input", o.input, "--output", data, "--format", o.format};
  if (!o.order.empty()) import_args.insert(import_args.end(), {"--order", o.order});
  std::vector<std::string> train_args{"-data", data, "-output", model, "-size", std::to_string(o.size),
                                      "-epochs", std::to_string(o.epochs), "-save-every", std::to_string(o.save_every),
                                      "-seed", std::to_string(o.seed), "-margin", std::to_string(o.margin),
                                      "-method", std::to_string(o.method), "-rate", format_double(o.rate),
                                      "-batches", std::to_string(o.batches), "-threads", std::to_string(o.train_threads)};
  if (o.keep_last > 0) train_args.insert(train_args.end(), {"-keep-last", std::to_string(o.keep_last)});
  std::vector<std::string> eval_args{"--run", model, "--log", run + "/logs/train.log", "--threads", threads};
  if (o.no_link) eval_args.push_back("--no-link");
  std::vector<std::string> pattern_args{"--data", data, "--size", std::to_string(o.size), "--theta-min",
                                        format_double(o.theta_min), "--kind", o.kind};
  if (o.shared) pattern_args.push_back("--shared");
  std::vector<std::string> init_args{"--data", data, "--size", std::to_string(std::max(o.size, 1)), "--epochs",
                                     std::to_string(o.init_epochs), "--rate", format_double(o.init_rate),
                                     "--margin", format_double(o.init_margin), "--method", o.init_method,
                                     "--distance", o.init_distance, "--seed", std::to_string(o.seed),
                                     "--threads", threads};
  std::vector<Step> steps = {
      {"import", "import", tools("kgsparse-import"), import_args, run + "/logs/import.txt", run + "/logs/import.txt"},
      {"patterns", "sparse patterns", tools("kgsparse-patterns"), pattern_args,
       run + "/logs/patterns.txt", run + "/logs/patterns.txt"},
      {"init", "start vectors", tools("kgsparse-init"), init_args,
       run + "/logs/init.txt", run + "/logs/init.txt"},
      {"train", "training", trainer, train_args, run + "/logs/train.log", run + "/logs/train.err"},
      {"evaluate", "evaluation", tools("kgsparse-eval"), eval_args, evaluation + "/evaluation.txt",
       run + "/logs/evaluate.txt"},
      {"evaluate-json", "evaluation (JSON)", tools("kgsparse-eval"), eval_args, evaluation + "/evaluation.json",
       run + "/logs/evaluate-json.txt"},
  };
  steps[4].args.insert(steps[4].args.end(), {"--plots", evaluation, "--csv", evaluation + "/epochs.csv"});
  steps[5].args.push_back("--json");
  fs::create_directories(evaluation, error);

  for (std::size_t n = 0; n < steps.size(); ++n) {
    Step& step = steps[n];
    const std::string done = run + "/logs/" + step.name + ".done";
    if (fs::exists(done)) {
      std::cerr << "kgsparse-run: [" << n + 1 << "/" << steps.size() << "] " << step.title << ": done before"
                << std::endl;
      continue;
    }
    const bool resumes = std::string(step.name) == "train" && fs::exists(model + "/kgsparse.checkpoint");
    if (resumes) {
      // A run stopped after its last epoch has nothing left to train.
      RunRecord record = RunRecord::read(model + "/run.json");
      if (record.whole_of("last_epoch") >= o.epochs - 1) {
        write_text_file(done, "");
        continue;
      }
      step.args.push_back("-resume");
      // The console log goes on from where it stopped.
      step.out = run + "/logs/train-resumed.log";
    }
    std::cerr << "kgsparse-run: [" << n + 1 << "/" << steps.size() << "] " << step.title
              << (resumes ? " (continued from its checkpoint)" : "") << std::endl;
    const int status = run_step(step.program, step.args, step.out, step.err);
    if (status != 0) {
      std::string last;
      std::istringstream log(text_of(step.err));
      for (std::string line; std::getline(log, line);)
        if (line.find("error:") != std::string::npos) last = line;
      throw Error(std::string("the ") + step.title + " step failed (status " + std::to_string(status) + "); see " +
                  step.err + (last.empty() ? "" : ": " + last));
    }
    if (resumes) {
      // One console log of the whole training: the resumed epochs after the first ones.
      std::string whole = text_of(run + "/logs/train.log");
      std::string more = text_of(step.out);
      std::string lines;
      std::istringstream in(more);
      for (std::string line; std::getline(in, line);)
        if (line.rfind("epoch:", 0) == 0) lines += line + "\n";
      write_text_file(run + "/logs/train.log", whole + lines);
      fs::remove(step.out);
    }
    write_text_file(done, "");
  }
  std::cerr << "kgsparse-run: done; the evaluation is " << evaluation << "/evaluation.txt, the model " << model
            << " (run.json)" << std::endl;
}
