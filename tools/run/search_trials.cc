/*
 * Runs the commands of many trials as child processes, a few at a time, and boils each trial's
 * judgements down to one figure. run_side_by_side prepares all commands first, then starts
 * children up to the limit, waits for one to end, reports it and fills the free place. Separately,
 * trial_figure asks judged_epochs which models count, fetches the judgement of each and lets
 * best_judged choose among them.
 */
#include "run/search_trials.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#include "eval/report.h"
#include "run/search_pruning.h"
#include "util/atomic_file.h"
#include "util/error.h"
#include "util/progress_line.h"

extern char** environ;

namespace kgsparse {

namespace {

// The words of a command and of the environment it gets, as execve takes
// them, made before the fork: the child of a process of threads may only
// call what is safe after fork.
struct PreparedCommand {
  std::vector<std::string> words, environment;
  // These point into the strings above, so a prepared command must not be copied, nor its strings
  // changed, before execve.
  std::vector<char*> argv, envp;
};

void prepare(PreparedCommand& p, const TrialCommand& c) {
  p.words = {c.program};
  p.words.insert(p.words.end(), c.args.begin(), c.args.end());
  const std::string progress = std::string(kProgressFdVariable) + "=";
  // A trial with a log does not inherit the progress variable. The name is compared with its =, so
  // a longer name that begins the same stays.
  for (char** e = environ; *e != nullptr; ++e)
    if (c.log.empty() || std::strncmp(*e, progress.c_str(), progress.size()) != 0) p.environment.push_back(*e);
  // Pointers are taken only once both lists are full, since a growing vector moves its strings.
  for (std::string& w : p.words) p.argv.push_back(w.data());
  p.argv.push_back(nullptr);
  for (std::string& e : p.environment) p.envp.push_back(e.data());
  p.envp.push_back(nullptr);
}

pid_t start(PreparedCommand& p, const TrialCommand& c) {
  const int log = c.log.empty() ? -1 : create_streamed_file(c.log);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) throw Error(c.program + ": cannot start: " + system_reason());
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have died before prctl took hold, and then no signal would come; a changed
    // parent id shows it.
    if (getppid() != parent) _exit(125);
    if (log >= 0) {
      dup2(log, STDOUT_FILENO);
      dup2(log, STDERR_FILENO);
    }
    execve(p.argv[0], p.argv.data(), p.envp.data());
    // execve returns only when it failed. _exit skips the exit handlers and the buffered output
    // copied from the parent.
    _exit(127);
  }
  if (log >= 0) close(log);
  return pid;
}

}  // namespace

std::vector<TrialOutcome> run_side_by_side(const std::vector<TrialCommand>& commands, int at_once,
                                           const std::function<void(std::size_t, const TrialOutcome&)>& done) {
  using Clock = std::chrono::steady_clock;
  std::vector<PreparedCommand> prepared(commands.size());
  for (std::size_t n = 0; n < commands.size(); ++n) prepare(prepared[n], commands[n]);
  std::vector<TrialOutcome> outcomes(commands.size());
  std::map<pid_t, std::pair<std::size_t, Clock::time_point>> running;
  std::size_t next = 0;
  while (next < commands.size() || !running.empty()) {
    // A limit of 0 or less counts as 1; otherwise nothing would start and waitpid would have no
    // child to wait for.
    while (next < commands.size() && static_cast<int>(running.size()) < std::max(at_once, 1)) {
      running[start(prepared[next], commands[next])] = {next, Clock::now()};
      ++next;
    }
    int status = 0;
    const pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0) {
      if (errno == EINTR) continue;
      throw Error("the trials: lost: " + system_reason());
    }
    const auto found = running.find(pid);
    if (found == running.end()) continue;
    const auto [n, began] = found->second;
    running.erase(found);
    TrialOutcome& outcome = outcomes[n];
    // A trial ended by signal 9 gives 137, as in a shell; one that exits with 3 gives 3.
    outcome.status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    outcome.seconds = std::chrono::duration<double>(Clock::now() - began).count();
    done(n, outcome);
  }
  return outcomes;
}

std::string trial_folder(const std::string& search, int trial) {
  char name[32];
  std::snprintf(name, sizeof name, "trial-%03d", trial);
  return search + "/" + name;
}

std::vector<std::string> without_options(const std::vector<std::string>& words, const std::vector<std::string>& names) {
  std::vector<std::string> kept;
  for (std::size_t n = 0; n < words.size(); ++n) {
    const std::string& w = words[n];
    const bool named = std::find(names.begin(), names.end(), w) != names.end();
    const std::size_t equals = w.find('=');
    const bool named_with_value =
        equals != std::string::npos && std::find(names.begin(), names.end(), w.substr(0, equals)) != names.end();
    // "--rate 0.01" loses both words, "--rate=0.01" its one. The names must be of options that
    // take a value, or the word after a bare flag would go too.
    if (named)
      ++n;  // and its value
    else if (!named_with_value)
      kept.push_back(w);
  }
  return kept;
}

std::vector<int> judged_epochs(int epochs, const TrialJudging& judging) {
  if (judging.every <= 0) return {epochs - 1};
  std::vector<int> models{-1};
  // Stops short of the last epoch, which is added below, so none is listed twice: 25 epochs judged
  // every 10 give -1, 9, 19, 24.
  for (int e = judging.every - 1; e < epochs - 1; e += judging.every) models.push_back(e);
  models.push_back(epochs - 1);
  return models;
}

TrialFigure best_judged(const std::vector<std::pair<int, double>>& judged, const TrialJudging& judging) {
  TrialFigure best{NAN, judged.empty() ? -1 : judged.back().first};
  double stretch_best = NAN;
  int since = 0;
  for (const auto& [epoch, figure] : judged) {
    // Only a strictly higher figure wins, so of equal ones the earliest stays.
    const bool better = !std::isnan(figure) && (std::isnan(best.figure) || figure > best.figure);
    if (better) best = {figure, epoch};
    // The continued run's patience counts the judgements that end its stretches.
    const bool stretch_end = epoch < 0 || (judging.patience_every > 0 && (epoch + 1) % judging.patience_every == 0);
    if (!stretch_end || judging.patience <= 0) continue;
    // With patience 2 and stretches of 10, figures 0.4, 0.3, 0.35 and 0.5 at epochs 9, 19, 29 and
    // 39 stop at 29: the best stays 0.4, and 0.5 is not looked at. A NaN counts as no gain.
    if (!std::isnan(figure) && (std::isnan(stretch_best) || figure > stretch_best))
      stretch_best = figure, since = 0;
    else if (++since >= judging.patience)
      break;
  }
  return best;
}

TrialFigure trial_figure(const std::string& run, const RunJudgementFiles& files, const std::string& select,
                         int epochs, const TrialJudging& judging) {
  const bool pruned = trial_pruned(run);
  std::vector<std::pair<int, double>> judged;
  for (int model : judged_epochs(epochs, judging)) {
    // A cut trial's files are gone: its judgements count by the fingerprints they had.
    const std::optional<EpochRow> row = pruned ? pruned_judgement(run, files, model) : current_judgement(files, model);
    // One missing judgement makes the whole trial count as failed, whatever its other models
    // reached.
    if (!row) return {NAN, epochs - 1};
    judged.push_back({model, selected_figure(*row, select)});
  }
  return best_judged(judged, judging);
}

int trial_patience(int epochs, const TrialJudging& judging) {
  // At least as many as the models judged_epochs lists: 30 epochs judged every 10 give 5 for its 4
  // models.
  return judging.every > 0 ? epochs / judging.every + 2 : 0;
}

}  // namespace kgsparse
