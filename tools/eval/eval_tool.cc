/*
 * Turns the command line into one EvalOptions and hands it to evaluate, which does the judging and
 * writing. Options are bound to fields first, then parsed, and only then are gaps filled: from the
 * run's record with --run, or from the names of the epoch files without it. The order matters,
 * because the data folder may come from the record and the checks that follow rely on it. Errors
 * leave as exceptions, so a return is always 0.
 */
#include "eval/eval_tool.h"

#include <iostream>

#include "common/figure_select.h"
#include "common/model_files.h"
#include "common/sampling_method.h"
#include "util/option_parser.h"
#include "eval/evaluation.h"
#include "util/atomic_file.h"
#include "util/error.h"
#include "util/run_files.h"
#include "util/run_record.h"

namespace kgsparse {

int eval_tool_main(int argc, char** argv) {
  EvalOptions o;
  OptionParser parser("kgsparse-eval",
                      "Judges a model by triple classification (a threshold per relation chosen on the\n"
                      "validation triples) and link prediction (raw and filtered ranks of the true head\n"
                      "and tail among all entities), for one epoch's files, a range of epochs, or the\n"
                      "start vectors of the data folder with its start matrices (identity matrices\n"
                      "when it holds none). Scores are the\n"
                      "trainer's own. Results are the same for any number of threads.");
  parser.add("--run", "run folder of the trainer (run.json): data folder, method and epochs from it", &o.run);
  parser.add("--data", "data folder: id files, train, valid, test, patterns", &o.data);
  parser.add("--model-dir", "folder of the epoch files", &o.model_dir);
  // Kept as text here and split into ranges by evaluate. A range also takes in its end when that
  // epoch is saved but off the step: 0:10:4 judges 0, 4, 8 and then 10.
  parser.add("--epochs", "epochs to judge: N, A:B:STEP, a comma list, or with --run saved (the default), last, best",
             &o.epochs);
  parser.add_choice("--method",
                    "method name in the epoch file names (unless given, that of the files when all are of one)",
                    &o.method, method_words());
  parser.add_flag("--start", "also judge the start vectors, with the data folder's start matrices or identity matrices", &o.start);
  parser.add("--size",
             "vector size of the start vectors alone (unless given, their values per line); epochs are judged at "
             "their files' size",
             &o.size, 0, kLargestSize);
  parser.add_choice("--ties", "rank of a true entity tied with others", &o.ties, {"mean", "optimistic", "pessimistic"});
  parser.add("--threads", "threads for link prediction", &o.threads, 1, 1024);
  // The seed is part of the judgements file's header, so rows judged under another seed are not
  // reused.
  parser.add("--seed", "generator seed for negatives of a split that has none, and of sampled candidates", &o.seed);
  // A number that covers all the other entities is reported as a full ranking: with 100 entities,
  // 99 or more counts as 0.
  parser.add("--candidates",
             "rank each true entity against this many entities drawn at random per query and side, not against "
             "all (0: all)",
             &o.candidates, 0, 1000000000);
  parser.add_choice("--select",
                    "figure that picks the best model: auto (accuracy when valid.txt holds labelled negatives, else "
                    "filtered validation MRR), accuracy, mrr or hits10",
                    &o.select, select_words());
  parser.add_flag("--no-link", "skip link prediction (on validation and test)", &o.no_link);
  parser.add_flag("--epochs-only", "only the table of epochs: no link prediction on test", &o.epochs_only);
  parser.add("--json-file", "also write the JSON report to this file", &o.json_file);
  parser.add("--judgements",
             "file of the models judged before: those found there are not judged again, the others are added",
             &o.judgements);
  // Has an effect only together with --judgements, since the rows of removed epochs can come from
  // nowhere else.
  parser.add("--removed",
             "file of the epochs the run removed after judging them (EPOCH FINGERPRINT lines): their rows come "
             "from --judgements",
             &o.removed);
  // evaluate refuses this without --run, or when --epochs names anything but saved, because the
  // run's choice must be made among all its saved epochs.
  parser.add_flag("--record",
                  "with --run: record the best model as the run's (run.json, which predict and export serve, and "
                  "the run's evaluation files); without it the run is left as it is",
                  &o.record);
  parser.add_flag("--json", "print JSON instead of tables", &o.json);
  parser.add("--csv", "write the per-epoch figures to this CSV file", &o.csv);
  parser.add("--log", "the trainer's console log, for the loss plot", &o.log);
  parser.add("--plots", "folder for accuracy.svg, link.svg (validation MRR and Hits@10) and, with --log, loss.svg",
             &o.plots);
  parser.parse(argc, argv);
  // o.size holds a default either way, so this flag alone tells a size that was asked for, which
  // must match the epoch files, from one that may give way to theirs.
  o.size_given = parser.given("--size");
  if (!o.run.empty()) {
    o.run = run_folder_of(o.run);
    // Must come before the check for a data folder: the record fills in o.data when --data was
    // left out.
    take_run_record(o, RunRecord::read(run_file::record_in(o.run)));
  }
  if (o.data.empty()) throw Error("--data or --run is required (see --help)");
  if (!parser.given("--method") && o.run.empty() && !o.model_dir.empty()) {
    // The files say which method trained them.
    const std::string found = epoch_method(o.model_dir);
    // An empty answer leaves the default method in place.
    if (!found.empty()) o.method = found;
  }
  // The size not given is that of the files.
  std::cerr << "kgsparse-eval: " << parser.settings({"--size"}) << std::endl;
  evaluate(o);
  return 0;
}

}  // namespace kgsparse
