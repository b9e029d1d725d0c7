#include "run/step_process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "common/run_layout.h"
#include "run/mpi_training.h"
#include "run/text_file.h"
#include "util/atomic_file.h"
#include "util/error.h"
#include "util/progress_line.h"

namespace kgsparse {

pid_t start_step(const std::string& program, const std::vector<std::string>& args, const std::string& out_path,
                 const std::string& err_path, int keep) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  const int out = create_streamed_file(out_path);
  const int err = err_path == out_path ? out : create_streamed_file(err_path);
  const pid_t parent = getpid();
  const bool terminal = isatty(STDERR_FILENO) == 1;
  const pid_t pid = fork();
  if (pid < 0) throw Error(ErrorKind::resources, program + ": cannot start: " + system_reason());
  if (pid == 0) {
    // A step never outlives the run that started it: a run that died before
    // the death signal was set has left the step another parent, whatever
    // pid the run had (1 too, as a container's first process).
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(125);
    // On a terminal the step's progress line goes there, its log to the file.
    if (terminal) {
      const int tty = dup(STDERR_FILENO);
      if (tty >= 0) setenv(kProgressFdVariable, std::to_string(tty).c_str(), 1);
    }
    if (keep >= 0) fcntl(keep, F_SETFD, fcntl(keep, F_GETFD) & ~FD_CLOEXEC);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    execv(raw[0], raw.data());
    _exit(127);
  }
  close(out);
  if (err != out) close(err);
  return pid;
}

int wait_step(pid_t pid, const std::string& program) {
  const bool terminal = isatty(STDERR_FILENO) == 1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) throw Error(program + ": lost: " + system_reason());
  // A progress line that a failing step left unended is cleared.
  if (terminal && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) std::fputs("\r\033[K", stderr);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

int run_step(const std::string& program, const std::vector<std::string>& args, const std::string& out_path,
             const std::string& err_path) {
  return wait_step(start_step(program, args, out_path, err_path), program);
}

StepRunner::StepRunner(std::string run, std::string command)
    : run_(std::move(run)), command_(std::move(command)), times_(run_layout::times_in(run_)) {}

void StepRunner::run(const Step& step, const std::string& what) const {
  note(step);
  const auto start = std::chrono::steady_clock::now();
  const int status = run_on_place(step);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  settle(step, status);
  times_.add(step.name, what, took.count());
}

// Under mpirun the training trains on every process of the job, and the
// judging and the evaluation rank on all of them.
int StepRunner::run_on_place(const Step& step) const {
  if (trains_over_mpi() && step.name == "train") return train_over_mpi(step.args, step.out, step.err);
  if (trains_over_mpi() && (step.name == "judge" || step.name == "evaluate"))
    return evaluate_over_mpi(step.args, step.out, step.err);
  return run_step(step.program, step.args, step.out, step.err);
}

void StepRunner::note(const Step& step) const {
  if (!command_.empty())
    set_interrupt_note("\nkgsparse-run: interrupted in the " + step.title + " step; " + run_ +
                       " keeps what was done; continue with:\n  " + command_ + "\n");
}

void StepRunner::settle(const Step& step, int status) const {
  // The step's warnings reach the one who runs the pipeline, not only its log.
  std::string last;
  for (const std::string& line : lines_of(step.err)) {
    if (line.find(": warning: ") != std::string::npos && warned_.insert(line).second)
      std::cerr << "kgsparse-run: [" << step.title << "] " << line << std::endl;
    if (line.find("error:") != std::string::npos) last = line;
  }
  if (status == 0) return;
  throw Error("the " + step.title + " step failed (status " + std::to_string(status) + "); see " + step.err +
              (last.empty() ? "" : ": " + last));
}

}  // namespace kgsparse
