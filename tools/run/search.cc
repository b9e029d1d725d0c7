#include "run/search.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <utility>

#include "common/run_layout.h"
#include "common/run_record_edit.h"
#include "run/run_judgements.h"
#include "loading/batch_rule.h"
#include "run/search_halving.h"
#include "run/search_portfolio.h"
#include "run/search_pruning.h"
#include "run/search_report.h"
#include "run/search_space.h"
#include "run/search_trials.h"
#include "util/atomic_file.h"
#include "util/error.h"
#include "util/folder_lock.h"
#include "util/number_text.h"
#include "util/progress_line.h"
#include "util/run_files.h"
#include "util/run_record.h"

namespace kgsparse {

namespace fs = std::filesystem;

namespace {

// The most trials a time budget makes.
constexpr int kMostTrials = 729;

std::string text_of(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The measured seconds of the rungs a stopped search ran before; 0 when
// there were none.
double seconds_recorded(const std::string& path) {
  std::istringstream in(text_of(path));
  double seconds = 0;
  return in >> seconds ? seconds : 0;
}

// The search as it stands: its folder, the run's settings, the data's
// shape, and the trials.
class Search {
 public:
  Search(PipelineOptions o, std::string programs, std::function<bool(const std::string&)> given,
         const SearchRequest& request)
      : o_(std::move(o)),
        programs_(std::move(programs)),
        given_(std::move(given)),
        request_(request),
        folder_(o_.output + "/search") {}

  void run() {
    take_folder();
    import_data();
    settle_settings();
    plan();
    for (std::size_t r = 0; r < summary_.rungs.size() && !entrants_.empty(); ++r) run_rung(r);
    write_search_report(folder_, summary_);
    std::istringstream verdict(search_verdict(summary_));
    for (std::string line; std::getline(verdict, line);) std::cerr << "kgsparse-run: search: " << line << std::endl;
    finish();
  }

 private:
  std::string program(const std::string& name) const {
    fs::path in_folder = fs::path(programs_) / name;
    if (fs::exists(in_folder)) return in_folder.string();
    return (fs::path(programs_) / "tools" / name).string();
  }

  // A run folder made without a search is not taken over.
  void take_folder() {
    if (!fs::exists(folder_) && fs::exists(o_.output + "/logs/settings.txt"))
      throw Error(o_.output + ": the run folder holds a run made without --search; choose another --output");
    std::error_code error;
    fs::create_directories(folder_, error);
    if (error) throw Error(folder_ + ": cannot make the search folder: " + error.message());
    // A stopped search's last trial may hold the folder on its way to start
    // for a moment after the search has ended.
    wait_for_folder(folder_, 2);
    lock_folder_for_life(folder_);
    if (!o_.command.empty())
      set_interrupt_note("\nkgsparse-run: the search was interrupted; " + folder_ +
                         " keeps the trials done; continue with:\n  " + o_.command + "\n");
  }

  // The data once, for the task and the shape that the cost model needs.
  void import_data() {
    const std::string data = folder_ + "/data";
    if (fs::exists(folder_ + "/import.done")) return;
    std::vector<std::string> args{"--input", o_.input, "--output", data, "--format", o_.format};
    if (!o_.order.empty()) args.insert(args.end(), {"--order", o_.order});
    if (!o_.spaces_to.empty()) args.insert(args.end(), {"--spaces-to", o_.spaces_to});
    if (o_.header) args.push_back("--header");
    const std::string log = folder_ + "/import.txt";
    const TrialOutcome outcome =
        run_side_by_side({{program("kgsparse-import"), args, log}}, 1, [](std::size_t, const TrialOutcome&) {})[0];
    if (outcome.status != 0) throw Error("the import failed (status " + std::to_string(outcome.status) + "); see " + log);
    write_text_file(folder_ + "/import.done", "");
  }

  void settle_settings() {
    const std::string data = folder_ + "/data";
    task_ = task_of(data);
    apply_task_defaults(o_, task_, given_);
    select_ = judged_by(o_, task_);
    if (!std::isnan(request_.hits10_within) && task_ == Task::classification)
      throw Error("--search-hits10-within: a search of triple classification judges no Hits@10");
    shape_ = graph_shape(data);
    // As the run takes them without --batches.
    if (!given_("--batches")) o_.batches = batches_that_fit(shape_.triples, shape_.entities, o_.batches);
    SearchSpace full =
        request_.space_file.empty() ? default_search_space(task_) : read_search_space(request_.space_file);
    if (o_.partitions > 0) full = partitioned_search_space(full, request_.space_file);
    // What the command line gives holds for every trial.
    for (const SearchDimension& d : full)
      if (!given_("--" + d.name)) space_.push_back(d);
    settle_recipes(request_.space_file.empty() ? default_search_recipes(task_)
                                               : read_search_recipes(request_.space_file, task_));
    std::string text = search_space_text(space_);
    for (const TrialSettings& settings : recipes_) text += search_recipe_text(changes(settings)) + "\n";
    write_text_file(folder_ + "/space.txt", text);
  }

  // The recipes' trials: each recipe over the run's own settings, once,
  // and only where it changes them.
  void settle_recipes(const std::vector<SearchRecipe>& recipes) {
    const TrialSettings own = settings_of(o_, space_);
    for (const SearchRecipe& recipe : recipes) {
      TrialSettings settings = recipe_settings(own, recipe);
      fit_batches(settings);
      if (settings != own && std::find(recipes_.begin(), recipes_.end(), settings) == recipes_.end())
        recipes_.push_back(settings);
    }
  }

  // What settings change of the run's own.
  SearchRecipe changes(const TrialSettings& settings) const {
    const TrialSettings own = settings_of(o_, space_);
    SearchRecipe changed;
    for (std::size_t d = 0; d < settings.size(); ++d)
      if (settings[d] != own[d]) changed.push_back(settings[d]);
    return changed;
  }

  // A batch count as the run takes it: the fewest batches that fit.
  void fit_batches(TrialSettings& settings) const {
    for (auto& [name, value] : settings)
      if (name == "batches") value = std::to_string(batches_that_fit(shape_.triples, shape_.entities, std::stoi(value)));
  }

  // The modelled seconds of a trial of these settings.
  TrialCosts costs(const TrialSettings& settings) const {
    PipelineOptions o = o_;
    for (const auto& [name, value] : settings) apply_setting(o, name, value);
    TrialWork work{o.size,    o.init_epochs, o.init_negatives, !o.no_link, o.theta_min,
                   o.batches, o.margin * 1.0, o.init_margin, o.init_hard_negatives};
    return {start_seconds(shape_), pretraining_seconds(shape_, work), epoch_seconds(shape_, work),
            judgement_seconds(shape_, work)};
  }

  // The trials and their settings: trial 0 the run's own, the others drawn,
  // each unlike those before it where the space allows.
  void plan() {
    summary_.budget = request_.budget.text;
    summary_.select = select_;
    if (!std::isnan(request_.hits10_within))
      summary_.among = "among the trials within " + format_double(request_.hits10_within) +
                       " of the rung's best validation Hits@10";
    summary_.rungs = rung_epochs(o_.save_every, o_.epochs);
    const int judge_every = o_.eval_every > 0 ? o_.eval_every : o_.save_every;
    // A time takes trials while the modelled search of them fits in it.
    const bool by_time = request_.budget.trials == 0;
    const int most = by_time ? kMostTrials : request_.budget.trials;
    std::vector<TrialCosts> costed;
    for (int n = 0; n < most; ++n) {
      TrialRecord t;
      t.number = n;
      if (n == 0) {
        t.settings = settings_of(o_, space_);
      } else if (n <= static_cast<int>(recipes_.size())) {
        t.settings = recipes_[static_cast<std::size_t>(n - 1)];
      } else if (std::optional<TrialSettings> drawn = drawn_settings(n)) {
        t.settings = *drawn;
      } else {
        std::cerr << "kgsparse-run: search: the space holds no settings unlike those of the " << n
                  << " trials before" << std::endl;
        break;
      }
      costed.push_back(costs(t.settings));
      if (by_time && n > 0 && modelled_search_seconds(costed, summary_.rungs, judge_every) > request_.budget.seconds)
        break;
      t.seconds = seconds_recorded(trial_folder(folder_, n) + "/search-seconds.txt");
      summary_.trials.push_back(t);
      entrants_.push_back(n);
    }
    const int trials = static_cast<int>(summary_.trials.size());
    costed.resize(static_cast<std::size_t>(trials));
    planned_ = modelled_search_seconds(costed, summary_.rungs, judge_every);
    std::cerr << "kgsparse-run: search: " << trials << " trials"
              << (request_.budget.trials > 0 ? "" : " (the budget " + request_.budget.text + " by the cost model)")
              << ", rungs at epochs";
    for (int e : summary_.rungs) std::cerr << " " << e;
    std::cerr << ", judged by validation " << select_ << (summary_.among.empty() ? "" : " " + summary_.among)
              << "; the trials in " << folder_ << std::endl;
    const int recipes = std::min(trials - 1, static_cast<int>(recipes_.size()));
    if (recipes > 0)
      std::cerr << "kgsparse-run: search: trial" << (recipes == 1 ? " 1 takes" : "s 1 to " + std::to_string(recipes) + " take")
                << " the " << (request_.space_file.empty() ? "task's" : "space file's") << " recipes"
                << (trials - 1 > recipes ? ", the others draw from the space" : "") << std::endl;
  }

  // Settings unlike those of the trials before, in 100 draws at most; none
  // when the space seems spent.
  std::optional<TrialSettings> drawn_settings(int n) const {
    for (int attempt = 0; attempt < 100; ++attempt) {
      TrialSettings settings = draw_settings(space_, o_.seed, n, attempt);
      fit_batches(settings);
      bool seen = false;
      for (const TrialRecord& t : summary_.trials) seen = seen || t.settings == settings;
      if (!seen) return settings;
    }
    return std::nullopt;
  }

  // The command that brings trial n to epochs, with threads threads.
  TrialCommand trial_command(int n, int epochs, int threads) const {
    std::vector<std::string> args = without_options(
        request_.words, {"--search", "--search-space", "--search-hits10-within", "--output", "--epochs", "--patience",
                         "--eval-every", "--threads"});
    args.insert(args.end(), {"--output", trial_folder(folder_, n), "--epochs", std::to_string(epochs), "--patience",
                             std::to_string(trial_patience(o_.epochs, judging())), "--threads",
                             std::to_string(threads), "--judge-last"});
    if (n > 0)
      for (const auto& [name, value] : summary_.trials[static_cast<std::size_t>(n)].settings)
        args.insert(args.end(), {"--" + name, value});
    std::error_code error;
    fs::create_directories(trial_folder(folder_, n), error);
    return {program("kgsparse-run"), args, trial_folder(folder_, n) + "/search-run.log"};
  }

  // The options of trial n.
  PipelineOptions options_of(int n) const {
    PipelineOptions o = o_;
    for (const auto& [name, value] : summary_.trials[static_cast<std::size_t>(n)].settings) apply_setting(o, name, value);
    return o;
  }

  // How the trials are judged: every saved epoch and the start vectors,
  // as the run that continues the winner chooses among them; a trial that
  // keeps only its last epochs by the last one.
  TrialJudging judging() const {
    return {o_.keep_last > 0 ? 0 : o_.save_every, o_.patience, o_.eval_every > 0 ? o_.eval_every : o_.save_every};
  }

  // The trial's validation figure at the end of epochs, its best judged
  // model so far, or NaN when it has not been judged there; a cut trial's
  // by the files it had.
  TrialFigure figure_of(int n, int epochs) const {
    const PipelineOptions o = options_of(n);
    const std::string run = trial_folder(folder_, n);
    if (!fs::exists(run_layout::judgements_in(run))) return {NAN, epochs - 1};
    try {
      const RunJudgementFiles files{run_layout::judgements_in(run), run_layout::data_in(run), run_layout::model_in(run),
                                    method_word(o.method), o.size, o.candidates};
      return trial_figure(run, files, select_, epochs, judging());
    } catch (const Error&) {
      return {NAN, epochs - 1};  // a trial stopped before its files were all made
    }
  }

  // The validation Hits@10 of the model trial n stands by; NaN when it
  // has none.
  double hits10_of(int n, const TrialFigure& figure) const {
    if (std::isnan(figure.figure)) return NAN;
    const PipelineOptions o = options_of(n);
    const std::string run = trial_folder(folder_, n);
    try {
      const RunJudgementFiles files{run_layout::judgements_in(run), run_layout::data_in(run), run_layout::model_in(run),
                                    method_word(o.method), o.size, o.candidates};
      const std::optional<EpochRow> row =
          trial_pruned(run) ? pruned_judgement(run, files, figure.epoch) : current_judgement(files, figure.epoch);
      return row && row->has_valid_link ? row->valid_link.hits10 : NAN;
    } catch (const Error&) {
      return NAN;
    }
  }

  // The trials of a rung, best first, by their figures, or among those
  // near the best Hits@10.
  std::vector<int> ranked_trials(const std::vector<std::pair<int, double>>& figures,
                                 const std::vector<TrialFigure>& of) const {
    if (std::isnan(request_.hits10_within)) return ranked(figures);
    std::vector<double> guards;
    for (std::size_t k = 0; k < figures.size(); ++k) guards.push_back(hits10_of(figures[k].first, of[k]));
    return ranked_within(figures, guards, request_.hits10_within);
  }

  void run_rung(std::size_t r) {
    const int epochs = summary_.rungs[r];
    const bool last = entrants_.size() == 1 || r + 1 == summary_.rungs.size();
    std::vector<int> to_run;
    const int before = r == 0 ? 0 : summary_.rungs[r - 1];
    auto rung_cost = [&](const TrialRecord& t) {
      const TrialCosts c = costs(t.settings);
      return (r == 0 ? c.pretraining : 0) + (epochs - before) * c.epoch + c.judgement + c.start;
    };
    std::vector<TrialStanding> standings;
    for (int n : entrants_)
      if (const TrialFigure figure = figure_of(n, epochs); std::isnan(figure.figure)) {
        to_run.push_back(n);
      } else {
        done_modelled_ += rung_cost(summary_.trials[static_cast<std::size_t>(n)]);
        standings.push_back(standing_of(n, figure));
      }
    // A trial of a stopped search may still be on its way out.
    for (int n : to_run)
      if (const long holder = wait_for_folder(trial_folder(folder_, n), 30); holder >= 0)
        throw Error(trial_folder(folder_, n) + ": still held by " +
                    (holder > 0 ? "process " + std::to_string(holder) : std::string("a process")) +
                    ", a trial of a stopped search that has not ended in 30 seconds; end it, or wait");
    for (int n : to_run) take_on_again(n);
    const int at_once = std::max(1, std::min(o_.threads, static_cast<int>(to_run.size())));
    std::vector<TrialCommand> commands;
    for (int n : to_run) commands.push_back(trial_command(n, epochs, std::max(1, o_.threads / at_once)));
    std::size_t finished = 0;
    run_side_by_side(commands, at_once, [&](std::size_t k, const TrialOutcome& outcome) {
      TrialRecord& t = summary_.trials[static_cast<std::size_t>(to_run[k])];
      t.seconds += outcome.seconds;
      write_text_file(trial_folder(folder_, t.number) + "/search-seconds.txt", format_double(t.seconds) + "\n");
      if (outcome.status > 128) throw Error("trial " + std::to_string(t.number) + " was stopped by a signal");
      if (outcome.status != 0) say_failure(t.number);
      done_modelled_ += rung_cost(t);
      ran_modelled_ += rung_cost(t) * at_once;
      ran_seconds_ += outcome.seconds;
      const TrialFigure stood = figure_of(t.number, epochs);
      const double figure = stood.figure;
      if (!std::isnan(figure) && (std::isnan(best_) || figure > best_)) best_ = figure;
      standings.push_back(standing_of(t.number, stood));
      prune_surely_cut(standings, last ? 1 : survivors(static_cast<int>(entrants_.size())));
      show_progress(r, ++finished, to_run.size());
    });
    std::vector<std::pair<int, double>> figures;
    std::vector<TrialFigure> stood_by;
    for (int n : entrants_) {
      TrialRecord& t = summary_.trials[static_cast<std::size_t>(n)];
      const TrialFigure figure = figure_of(n, epochs);
      stood_by.push_back(figure);
      t.figures.push_back(figure.figure);
      t.best_epochs.push_back(figure.epoch);
      t.epochs = epochs;
      t.rung_modelled.push_back(rung_cost(t));
      t.modelled += t.rung_modelled.back();
      figures.push_back({n, t.figures.back()});
    }
    if (std::isnan(summary_.trials[0].figures[0]))
      throw Error("the trial of the defaults failed; see " + trial_folder(folder_, 0) + "/search-run.log");
    const std::vector<int> order = ranked_trials(figures, stood_by);
    entrants_.assign(order.begin(), order.begin() + (last ? 0 : survivors(static_cast<int>(order.size()))));
    if (last) summary_.winner = order[0];
    write_search_report(folder_, summary_);
    std::cerr << "kgsparse-run: search: rung " << r + 1 << " (" << epochs << " epochs, " << figures.size()
              << " trials): best trial " << order[0] << ", validation " << select_ << " "
              << format_double(summary_.trials[static_cast<std::size_t>(order[0])].figures.back()) << std::endl;
    prune_cut(order);
  }

  // A trial whose files a search before removed (it was cut, or won and
  // went on in the run folder) and that this one takes on again is
  // trained anew from the start.
  void take_on_again(int n) const {
    const std::string run = trial_folder(folder_, n);
    if (!trial_pruned(run)) return;
    std::cerr << "kgsparse-run: search: trial " << n << ", whose files a search before removed, is trained anew"
              << std::endl;
    unprune_trial(run);
  }

  // A winner whose files are gone is trained anew to the epochs it
  // reached, to be the run folder's start.
  void bring_back(int n) const {
    if (!trial_pruned(trial_folder(folder_, n))) return;
    take_on_again(n);
    const int epochs = summary_.trials[static_cast<std::size_t>(n)].epochs;
    const TrialOutcome outcome = run_side_by_side({trial_command(n, epochs, o_.threads)}, 1,
                                                  [](std::size_t, const TrialOutcome&) {})[0];
    if (outcome.status != 0 || std::isnan(figure_of(n, epochs).figure))
      throw Error("trial " + std::to_string(n) + ", the winner, failed when trained anew; see " +
                  trial_folder(folder_, n) + "/search-run.log");
  }

  // Trial n as the rung's ranking sees it.
  TrialStanding standing_of(int n, const TrialFigure& figure) const {
    const bool guarded = !std::isnan(request_.hits10_within);
    return {n, figure.figure, guarded ? hits10_of(n, figure) : NAN};
  }

  // The files of the trials that the rung cuts however its running trials
  // end go at once, so that a rung of many trials holds the files of about
  // as many as go on, not of all it ran. The rung's end says them with the
  // trials it cuts there.
  void prune_surely_cut(const std::vector<TrialStanding>& standings, int keep) {
    for (int n : surely_cut(standings, keep, !std::isnan(request_.hits10_within))) {
      const std::string run = trial_folder(folder_, n);
      if (trial_pruned(run)) continue;
      pruned_bytes_ += prune_trial(run, method_word(options_of(n).method), options_of(n).size);
      ++pruned_trials_;
    }
  }

  // The files of the trials this rung cut go: what the search reads of
  // them again stays.
  void prune_cut(const std::vector<int>& ranked_trials) {
    std::uintmax_t bytes = std::exchange(pruned_bytes_, 0);
    int trials = std::exchange(pruned_trials_, 0);
    for (int n : ranked_trials) {
      if (n == summary_.winner || std::find(entrants_.begin(), entrants_.end(), n) != entrants_.end()) continue;
      const std::string run = trial_folder(folder_, n);
      const bool before = trial_pruned(run);
      bytes += prune_trial(run, method_word(options_of(n).method), options_of(n).size);
      trials += before ? 0 : 1;
    }
    if (trials > 0)
      std::cerr << "kgsparse-run: search: removed the saved epochs, checkpoints and start vectors of " << trials
                << " cut trial" << (trials == 1 ? "" : "s") << " (" << format_double(std::round(bytes / 1e5) / 10)
                << " MB)" << std::endl;
  }

  // A trial's failure, by the last error its run said.
  void say_failure(int n) const {
    std::ifstream log(trial_folder(folder_, n) + "/search-run.log");
    std::string last;
    for (std::string line; std::getline(log, line);)
      if (line.find("error:") != std::string::npos) last = line;
    std::cerr << "kgsparse-run: search: trial " << n << " failed" << (last.empty() ? "" : ": " + last) << std::endl;
  }

  // Trial, best so far and time left, on a terminal only.
  void show_progress(std::size_t r, std::size_t finished, std::size_t count) const {
    FILE* out = progress_stream();
    if (out == nullptr) return;
    double best = best_;
    for (const TrialRecord& t : summary_.trials)
      for (double f : t.figures)
        if (!std::isnan(f) && (std::isnan(best) || f > best)) best = f;
    // The modelled seconds left at the pace the trials run here.
    const double left = std::max(0.0, planned_ - done_modelled_) * ran_seconds_ / std::max(ran_modelled_, 1e-9);
    std::fprintf(out, "\r\033[Kkgsparse-run: search: rung %zu, trial %zu of %zu done, best %s, about %.0f s left",
                 r + 1, finished, count, std::isnan(best) ? "none yet" : format_double(best).c_str(), left);
    std::fflush(out);
    if (finished == count) std::fputs("\r\033[K", out);
  }

  // The winner's run folder becomes the run's, and goes on with the run's
  // own epochs and patience; a grown search whose winner changed starts
  // the run folder again from the new one.
  void finish() {
    const std::string winner = trial_folder(folder_, summary_.winner);
    const std::string made_from = folder_ + "/final.txt";
    const std::string name = fs::path(winner).filename().string() + "\n";
    if (!fs::exists(made_from) || text_of(made_from) != name) {
      bring_back(summary_.winner);
      for (const char* sub : {"/data", "/model", "/evaluation", "/logs"}) fs::remove_all(o_.output + sub);
      for (const char* sub : {"/data", "/model", "/logs"})
        fs::copy(winner + sub, o_.output + sub, fs::copy_options::recursive);
      write_text_file(made_from, name);
    }
    std::vector<std::string> args =
        without_options(request_.words, {"--search", "--search-space", "--search-hits10-within"});
    if (summary_.winner > 0)
      for (const auto& [name, value] : summary_.trials[static_cast<std::size_t>(summary_.winner)].settings)
        args.insert(args.end(), {"--" + name, value});
    std::cerr << "kgsparse-run: search: the winner, trial " << summary_.winner << ", goes on in " << o_.output
              << std::endl;
    const TrialOutcome outcome =
        run_side_by_side({{program("kgsparse-run"), args, ""}}, 1, [](std::size_t, const TrialOutcome&) {})[0];
    if (outcome.status != 0) throw Error("the run of the winner failed (status " + std::to_string(outcome.status) + ")");
    record_choice();
    // The run folder holds the winner now: its trial keeps what a search
    // again reads, as a cut trial does.
    if (!trial_pruned(winner))
      prune_trial(winner, method_word(options_of(summary_.winner).method), options_of(summary_.winner).size);
  }

  void record_choice() const {
    const std::string model = run_layout::model_in(o_.output);
    const FolderLock lock(model);
    const RunRecord record = edit_run_record(model, [&](RunRecord& r) {
      r.set_string("search budget", summary_.budget);
      r.set_number("search trials", static_cast<double>(summary_.trials.size()));
      r.set_number("search winner", summary_.winner);
      if (!std::isnan(request_.hits10_within)) r.set_number("search hits10 within", request_.hits10_within);
      for (const auto& [name, value] : summary_.trials[static_cast<std::size_t>(summary_.winner)].settings)
        r.set_string("search " + name, value);
    });
    // The winner continued: its best epoch on the validation split.
    const std::string figure = "best_valid_" + select_;
    if (!record.has(figure) || !record.has("best_model")) return;
    const std::string line = "the run: the winner continued, " + record.string_of("best_model") + ", validation " +
                             select_ + " " + format_double(record.number_of(figure));
    write_text_file(folder_ + "/report.txt", search_verdict(summary_) + line + "\n");
    std::cerr << "kgsparse-run: search: " << line << std::endl;
  }

  PipelineOptions o_;
  std::string programs_;
  std::function<bool(const std::string&)> given_;
  SearchRequest request_;
  std::string folder_;
  Task task_ = Task::link_prediction;
  std::string select_;
  GraphShape shape_;
  SearchSpace space_;
  std::vector<TrialSettings> recipes_;  // trials 1, 2, ...: the recipes' settings
  SearchSummary summary_;
  std::vector<int> entrants_;
  // For the time left: the modelled seconds of the search, of the trial
  // runs done, and of those run here (times the runs side by side) with
  // their measured seconds.
  double planned_ = 0, done_modelled_ = 0, ran_modelled_ = 0, ran_seconds_ = 0;
  double best_ = NAN;  // the best figure of the trial runs done here
  // What the rung under way removed before its end.
  std::uintmax_t pruned_bytes_ = 0;
  int pruned_trials_ = 0;
};

}  // namespace

double search_hits10_within(const std::string& text, bool searched) {
  if (text.empty()) return NAN;
  if (!searched) throw Error("--search-hits10-within " + text + ": needs --search");
  double within = 0;
  if (!parse_real(text, within) || !(within >= 0 && within <= 1))
    throw Error("--search-hits10-within " + text + ": the value is not a number from 0 to 1");
  return within;
}

void run_search(PipelineOptions o, const std::string& programs, const std::function<bool(const std::string&)>& given,
                const SearchRequest& request) {
  Search(std::move(o), programs, given, request).run();
}

}  // namespace kgsparse
