/*
 * Turns the options into "name value" lines and compares them with the lines a run folder already
 * holds. A difference either throws, once a checkpoint or run record exists, or removes the done
 * marks from the first affected step on, so that those steps run again. The old lines and the
 * trained state are read once, in the constructor, so the object must be made before any step
 * runs. settle_import comes first, before the import; settle_rest then checks the remaining
 * settings and writes all lines, including the import's, which it does not check itself.
 */
#include "run/recorded_settings.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>

#include "common/run_layout.h"
#include "run/text_file.h"
#include "util/atomic_file.h"
#include "util/error.h"
#include "util/fnv_hash.h"
#include "util/number_text.h"
#include "util/run_files.h"

namespace kgsparse {

namespace fs = std::filesystem;

// The keys that count(key) picks whose values differ between settings.txt
// and now, and the words that name every change.
struct SettingChanges {
  // Decide which step is the first to run again; what serves only the messages.
  std::vector<std::string> keys;
  std::string what;
};

namespace {

// FNV-1a over the names and bytes of the input folder's files, in name order.
std::string fingerprint_folder(const std::string& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (entry.is_regular_file()) files.push_back(entry.path());
  // A folder that cannot be opened gives an empty loop and sets error, so the test comes after the
  // loop. Without it, such a folder would pass for an empty one.
  if (error) throw Error(ErrorKind::file, folder + ": cannot read the input folder: " + error.message());
  // Directory order is unspecified; without the sort the same files could give different
  // fingerprints.
  std::sort(files.begin(), files.end());
  std::uint64_t h = kFnvOffset;
  for (const fs::path& p : files) {
    const std::string name = p.filename().string();
    // The extra byte is the name's closing zero, which parts it from the content: a file "a"
    // holding "bc" and a file "ab" holding "c" would otherwise feed the same bytes.
    h = fnv1a(name.c_str(), name.size() + 1, h);
    h = fnv1a_file(p.string(), h);
  }
  char text[32];
  std::snprintf(text, sizeof text, "%016" PRIx64, h);
  return text;
}

// Splits the settings between settle_import and settle_rest. first_step_of repeats this list for
// step 0, so a new import setting belongs in both.
bool import_key(const std::string& key) {
  return key == "input" || key == "format" || key == "order" || key == "spaces-to" || key == "header";
}

// Settings that a run may change as it goes on: it grows, or waits longer.
bool may_change(const std::string& key) { return key == "epochs" || key == "patience" || key == "eval-every"; }

// Lines are compared whole, and a missing line counts as empty, so a setting recorded only away
// from its default shows up as a change when one side lacks it. An old folder without "shared"
// against "shared on" now gives "no --shared, this run has --shared on".
SettingChanges compare_settings(const std::vector<std::string>& old, const std::vector<std::string>& now,
                                const std::function<bool(const std::string&)>& count, const PipelineOptions& o) {
  SettingChanges changes;
  auto value_in = [](const std::vector<std::string>& lines, const std::string& key) -> std::string {
    for (const std::string& line : lines)
      if (key_of(line) == key) return line;
    return "";
  };
  std::vector<std::string> keys;
  // Both sides are gathered, each key once, so that a setting dropped since then is noticed as
  // well as one added.
  for (const auto* lines : {&old, &now})
    for (const std::string& line : *lines)
      if (count(key_of(line)) && std::find(keys.begin(), keys.end(), key_of(line)) == keys.end())
        keys.push_back(key_of(line));
  std::vector<std::string> words;
  for (const std::string& key : keys) {
    const std::string then = value_in(old, key), here = value_in(now, key);
    if (then == here) continue;
    changes.keys.push_back(key);
    // The recorded value of input is a hash, which would tell the user nothing, so the folder is
    // named instead.
    words.push_back(key == "input" ? "other input files in " + o.input
                                   : (then.empty() ? "no --" + key : "--" + then) + ", this run has " +
                                         (here.empty() ? "no --" + key : "--" + here));
  }
  // Puts the changed input files ahead of the other changes; the order among the others is not
  // fixed.
  std::sort(words.begin(), words.end(), [](const std::string& a, const std::string& b) {
    return (a.rfind("other input", 0) == 0) > (b.rfind("other input", 0) == 0);
  });
  for (const std::string& w : words) changes.what += (changes.what.empty() ? "" : "; ") + w;
  return changes;
}

// The first step whose output a changed setting makes stale: 0 import, 1
// patterns, 2 start vectors, 3 training and after.
int first_step_of(const std::vector<std::string>& keys) {
  // The smallest step wins: margin (3), init-rate (2) and kind (1) together give 1. A key not
  // listed below counts as training's, so a new setting that feeds an earlier step must be added
  // here.
  int first = 3;
  for (const std::string& key : keys) {
    if (key == "input" || key == "format" || key == "order" || key == "spaces-to" || key == "header")
      first = std::min(first, 0);
    else if (key == "theta-min" || key == "kind" || key == "shared" || key == "size")
      first = std::min(first, 1);
    else if (key == "seed" || key.rfind("init-", 0) == 0)
      first = std::min(first, 2);
  }
  return first;
}

}  // namespace

// The input is recorded by its files' names and bytes, not its path, so a moved folder still
// matches; each call reads all those files. Thread counts are not listed, so a run may go on with
// another count.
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
  // The values tested must equal the defaults in PipelineOptions; otherwise a run with plain
  // defaults would get a line that earlier folders lack.
  if (o.init_method != "bern") lines.push_back("init-method " + o.init_method);
  if (o.init_distance != "l1") lines.push_back("init-distance " + o.init_distance);
  if (o.init_norm != "ball") lines.push_back("init-norm " + o.init_norm);
  if (o.init_negatives != 1) lines.push_back("init-negatives " + std::to_string(o.init_negatives));
  if (o.init_optimizer != "sgd") lines.push_back("init-optimizer " + o.init_optimizer);
  if (o.select != "auto") lines.push_back("select " + o.select);
  if (o.patience != 0) lines.push_back("patience " + std::to_string(o.patience));
  if (o.eval_every != 0) lines.push_back("eval-every " + std::to_string(o.eval_every));
  if (o.candidates != 0) lines.push_back("candidates " + std::to_string(o.candidates));
  if (o.self_negatives != 0) lines.push_back("self-negatives " + format_double(o.self_negatives));
  if (o.partitions != 0) lines.push_back("partitions " + std::to_string(o.partitions));
  if (o.init_self_negatives != 0) lines.push_back("init-self-negatives " + format_double(o.init_self_negatives));
  if (o.init_symmetric != 0) lines.push_back("init-symmetric " + format_double(o.init_symmetric));
  if (o.init_hard_negatives != 1) lines.push_back("init-hard-negatives " + std::to_string(o.init_hard_negatives));
  if (!o.spaces_to.empty()) lines.push_back("spaces-to " + o.spaces_to);
  if (o.header) lines.push_back("header on");
  return lines;
}

// A line without a space is returned whole, because find then gives npos. "order " with an empty
// value still has the key "order".
std::string key_of(const std::string& line) { return line.substr(0, line.find(' ')); }

// The members are initialised in the order they are declared, and old_ needs made_before_, which
// needs path_; keep that order in the class.
RecordedSettings::RecordedSettings(const std::string& run)
    : run_(run),
      path_(run_layout::settings_in(run)),
      made_before_(fs::exists(path_)),
      old_(made_before_ ? lines_of(path_) : std::vector<std::string>{}),
      trained_(fs::exists(run_file::checkpoint_in(run_layout::model_in(run))) ||
               fs::exists(run_file::record_in(run_layout::model_in(run)))) {}

// Nothing is recorded yet. If the run is interrupted before settle_rest, settings.txt still has
// the old lines and the change is found again next time.
void RecordedSettings::settle_import(const PipelineOptions& o) const {
  if (made_before_) settle(compare_settings(old_, pipeline_settings(o), import_key, o));
}

void RecordedSettings::settle_rest(const PipelineOptions& o, const std::vector<std::string>& settings) const {
  if (made_before_)
    settle(compare_settings(
        old_, settings, [](const std::string& key) { return !may_change(key) && !import_key(key); }, o));
  // Written after settle, so a refused run leaves the old record as it was. The lines that may
  // change are replaced too: epochs 1000 grown to 2000 passes the check and is recorded as 2000.
  std::string text;
  for (const std::string& line : settings) text += line + "\n";
  write_text_file(path_, text);
}

void RecordedSettings::settle(const SettingChanges& changes) const {
  if (changes.keys.empty()) return;
  if (trained_)
    throw Error(run_ + ": the run folder was made with " + changes.what + "; choose another --output, or remove " +
                run_ + " to start afresh");
  const char* const step_names[] = {"import", "patterns", "init"};
  const int first = first_step_of(changes.keys);
  // A changed kind gives first = 1: the marks of patterns and init go, the import's stays.
  // Removing a mark that does not exist is no error. With first = 3 nothing is removed and nothing
  // printed, as training has not started.
  for (int step = first; step < 3; ++step) fs::remove(run_layout::done_in(run_, step_names[step]));
  if (first < 3)
    std::cerr << "kgsparse-run: " << changes.what << ", before training started: the " << step_names[first]
              << " step and those after it run again" << std::endl;
}

}  // namespace kgsparse
