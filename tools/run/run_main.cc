// kgsparse-run: the whole path, from labelled triples to an evaluated model.
#include <iostream>
#include <optional>
#include <sstream>

#include "common/figure_select.h"
#include "run/mpi_training.h"
#include "run/pipeline.h"
#include "run/pipeline_steps.h"
#include "run/search.h"
#include "run/task_rule.h"
#include "util/atomic_file.h"
#include "util/cores.h"
#include "util/error.h"
#include "util/option_parser.h"
#include "util/shell_words.h"

using namespace kgsparse;

namespace {

// Set by main before tool_main runs. Its first entry goes to program_folder, which needs it where
// the running executable's own path cannot be read.
char** arguments = nullptr;

// The words of text in lines of fewer than 80 columns.
std::string wrapped(const std::string& text) {
  // Reading by words turns each run of spaces or line breaks into a single space, so the text's
  // own line breaks are lost.
  std::istringstream words(text);
  std::string all, line;
  for (std::string word; words >> word;) {
    // The 1 is the joining space: a line of 74 takes a word of 4 (79) but not one of 5 (80). A
    // word longer than 79 is not split and gets a line of its own. The test for an empty line
    // keeps such a word from leaving a blank line before it.
    if (!line.empty() && line.size() + 1 + word.size() > 79) all += line + "\n", line.clear();
    line += (line.empty() ? "" : " ") + word;
  }
  // The last line carries no line break, so the caller can go on after it.
  return all + line;
}

// Fills the options, brings their spellings to one form, refuses combinations that cannot work,
// and only then starts a search or a single pipeline run. The parser is given pointers into o and
// the local strings, so a default has to be in place before its option is added, and the strings
// are turned into settings only after parse.
int tool_main(int argc, char** argv) {
  PipelineOptions o;
  // Replaces the struct's default of 1 before the parser sees the field, so that a run without
  // --threads uses the available cores in the steps that take threads.
  o.threads = available_cores();
  // The first part of the help keeps its hand-made line breaks. Only the second goes through
  // wrapped, because it takes in the defaults' text, whose length is not known here.
  OptionParser parser("kgsparse-run",
                      std::string("From a folder of labelled triples (train.txt, valid.txt, test.txt, as\n"
                                  "kgsparse-import reads them) to an evaluated model, in one run folder: data/ (the\n"
                                  "data folder made), model/ (epoch files, checkpoint, run.json), evaluation/\n"
                                  "(text, JSON, CSV, plots) and logs/. Run again on the same folder, it goes on\n"
                                  "where it stopped (or grows, with more --epochs or --patience); other inputs or\n"
                                  "settings are refused.\n"
                                  "\n") +
                          wrapped("The task follows the validation split: labelled negatives (-1) make it "
                                  "triple classification, with the defaults below; without them it is link "
                                  "prediction, and options not given take these instead: " +
                                  link_prediction_defaults_text() + "."));
  parser.add("--input", "folder of labelled triples", &o.input);
  parser.add("--output", "run folder, made if missing", &o.output);
  parser.add_choice("--format", "layout of the input", &o.format, {"labelled", "numbered"});
  parser.add("--order", "column order of the input, a permutation of hrt", &o.order);
  parser.add("--spaces-to", "what spaces in tab-separated names become (none: such names are refused)", &o.spaces_to);
  parser.add_flag("--header", "the first line of each input file is a header, not a triple", &o.header);
  parser.add_flag("--no-header", "the first line is a triple, even if it looks like a header", &o.no_header);
  parser.add("--size", "vector size", &o.size, 1, 46340);
  parser.add("--epochs", "training epochs", &o.epochs, 1, 1000000000);
  parser.add("--save-every", "keep the model of every Nth epoch and the last", &o.save_every, 1, 1000000000);
  parser.add("--keep-last",
             "keep only the last K saved epochs (0: all; default: once judged, only the chosen, the last and those "
             "a patience still reads)",
             &o.keep_last, 0, 1000000000);
  parser.add("--seed", "generator seed of every step", &o.seed);
  parser.add("--threads",
             "threads of each step, the same results on any count (unless given, the trainer leaves 1 of 4-11 cores, 2 "
             "of 12 or more, to its drawer and planner; a batch trains on one thread per 64 of its samples at most, so "
             "small batches train on fewer, and unless given on one per 128; run.json records how many)",
             &o.threads, 1, 4096);
  parser.add("--margin", "margin of the ranking loss", &o.margin, 0, 1000000);
  // The trainer's spelling (0, 1) and the tools' (unif, bern), both taken.
  std::string method = method_word(o.method);
  parser.add_choice("--method", "corrupt head or tail 50/50 (unif, or 0) or by relation (bern, or 1)", &method,
                    {"unif", "bern", "0", "1"});
  // The lower bound is there to shut out zero and negative rates; the pre-training's rate, by
  // contrast, may be 0.
  parser.add("--rate", "learning rate", &o.rate, 1e-300, 1e300);
  parser.add("--batches", "mini-batches per epoch", &o.batches, 1, 1000000000);
  parser.add("--self-negatives", "share of the trainer's corrupted triples that are the triple's own other entity",
             &o.self_negatives, 0.0, 1.0);
  parser.add("--partitions", "train partitioned, in this many entity partitions (0: the plain trainer)", &o.partitions,
             0, 4096);
  parser.add("--theta-min", "sparse degree of the most connected side", &o.theta_min, 0.0, 1.0);
  parser.add_choice("--kind", "patterns: band around the diagonal, or drawn at random", &o.kind,
                    {"structured", "unstructured"});
  parser.add_flag("--shared", "patterns: one per relation from its (head, tail) pairs", &o.shared);
  parser.add("--init-epochs", "epochs of the start vectors' pre-training", &o.init_epochs, 0, 100000000);
  parser.add("--init-rate", "learning rate of the pre-training", &o.init_rate, 0.0, 1.0);
  parser.add("--init-margin", "margin of the pre-training", &o.init_margin, 0.0, 1e6);
  parser.add_choice("--init-method", "side the pre-training corrupts: bern (or 1) or unif (or 0)", &o.init_method,
                    {"bern", "unif", "1", "0"});
  parser.add_choice("--init-distance", "distance of the pre-training", &o.init_distance, {"l1", "l2"});
  parser.add_choice("--init-norm", "pre-training keeps entity vectors in the unit ball or on the unit sphere",
                    &o.init_norm, {"ball", "sphere"});
  parser.add("--init-negatives", "corrupted triples per training triple in the pre-training", &o.init_negatives, 1,
             1000);
  parser.add_choice("--init-optimizer", "step of the pre-training: a fixed rate (sgd) or adagrad", &o.init_optimizer,
                    {"sgd", "adagrad"});
  parser.add("--init-self-negatives", "share of the pre-training's corrupted triples that are the own other entity",
             &o.init_self_negatives, 0.0, 1.0);
  parser.add("--init-symmetric",
             "relations with at least this share of triples also reversed are pre-trained as reflections and the "
             "trainer starts their tail matrix as minus the identity (0: none)",
             &o.init_symmetric, 0.0, 1.0);
  parser.add("--init-hard-negatives",
             "candidates per corrupted triple of the pre-training, of which the one nearest to holding steps "
             "(1: as drawn; above 1 the pre-training runs on one thread)",
             &o.init_hard_negatives, 1, 1000);
  parser.add_flag("--no-link", "skip link prediction in the evaluation", &o.no_link);
  parser.add("--candidates",
             "rank each true entity against this many entities drawn per query and side, not all (0: all); for "
             "graphs of millions of entities",
             &o.candidates, 0, 1000000000);
  parser.add_choice("--select",
                    "figure that picks the best model: auto (accuracy for classification data, filtered validation "
                    "MRR for link prediction), accuracy, mrr or hits10",
                    &o.select, select_words());
  parser.add("--patience", "stop training after K judgements in a row without a better figure (0: never)", &o.patience,
             0, 1000000000);
  parser.add("--eval-every", "with --patience, epochs between judgements, a multiple of --save-every (0: --save-every)",
             &o.eval_every, 0, 1000000000);
  parser.add_flag("--judge-last",
                  "end with the last epoch judged on the validation split, without the evaluation (a search's trials)",
                  &o.judge_last);
  // Kept as text because it may be a count or a time; parse_search_budget reads it further down.
  // An empty string means that no search was asked for, which the checks after parse rely on.
  std::string search, search_space;
  parser.add("--search",
             "choose the settings on the validation split first: a number of trials (12) or a time (90s, 30m, 1h30m) "
             "of a reference machine of 8 cores; the trials go to OUTPUT/search",
             &search);
  parser.add("--search-space", "with --search, the file of settings to draw from (the task's space by default)",
             &search_space);
  std::string hits10_within;
  parser.add("--search-hits10-within",
             "with --search, trials rank by their figure only among those whose validation Hits@10 is within this "
             "of the best (0.01: MRR without losing Hits@10), the others after them",
             &hits10_within);
  parser.require("--input");
  parser.require("--output");
  parser.parse(argc, argv);
  // method started as the word for the default, so this also holds when --method was not given.
  // "bern" and "1" end up as the same number.
  o.method = method_number(method);
  // The settings file records this word as it stands and leaves it out when it is "bern". Without
  // one spelling, a folder made with bern would seem changed by --init-method 1, though the
  // pre-training is the same.
  if (o.init_method == "1") o.init_method = "bern";
  if (o.init_method == "0") o.init_method = "unif";
  // Given, the count goes to every step; else the trainer keeps cores
  // for its drawer and planner.
  o.train_threads = parser.given("--threads") ? o.threads : 0;
  o.command = shell_words(argc, argv);
  // Lets the task's defaults replace only what the user did not type; comparing values would not
  // do, since an option can be typed with its default value. It refers to the local parser, so it
  // must not be kept beyond this function.
  const auto given = [&](const std::string& name) { return parser.given(name); };
  // Refused instead of ignored, since the file would have no effect without a search.
  if (!search_space.empty() && search.empty()) throw Error("--search-space " + search_space + ": needs --search");
  const double within = search_hits10_within(hits10_within, !search.empty());
  // What the partitioned trainer does not take, refused before any step.
  if (o.partitions > 0 && o.self_negatives > 0)
    throw Error("--self-negatives: a partitioned run (--partitions) draws no own-entity negatives");
  // A share above 0 makes train_step pass -start-matrices, which asks for other start matrices
  // than the identity. Stopping here spares the user an import and a pre-training that would end
  // in a trainer that cannot go on.
  if (o.partitions > 0 && o.init_symmetric > 0)
    throw Error("--init-symmetric: a partitioned run (--partitions) starts its matrices as the identity");
  if (o.partitions > 0 && o.keep_last > 0)
    throw Error("--keep-last: a partitioned run (--partitions) keeps every saved epoch");
  // Under mpirun the first process runs the pipeline and trains on all.
  std::optional<MpiTraining> mpi;
  // With a single process mpi stays empty and training runs as usual. The object is declared
  // outside this if so that it lives through the search or the pipeline below and ends when
  // tool_main returns or throws.
  if (const MpiPlace place = mpi_place(); place.processes > 1)
    mpi.emplace(place, program_folder(arguments[0]), o.partitions, !search.empty());
  if (!search.empty()) {
    const SearchBudget budget = parse_search_budget(search);
    // The search gets the options as parsed and also the raw arguments without the program's name,
    // next to the budget, the space file and the Hits@10 limit.
    run_search(o, program_folder(arguments[0]), given,
               {budget, search_space, std::vector<std::string>(argv + 1, argv + argc), within});
    // A search takes the place of the direct pipeline call below, so only one of the two is
    // started from here.
    return 0;
  }
  // o still holds the classification defaults for whatever was not typed; run_pipeline settles
  // them through given, once it knows the data's task.
  run_pipeline(o, program_folder(arguments[0]), given);
  return 0;
}

}  // namespace

// The global must be set before tool_main reads it, and the signal handling is put in place before
// the first file is written. tool_main throws Error for refused options and has no catch of its
// own, so it is run through report_errors, whose result becomes the exit status.
int main(int argc, char** argv) {
  arguments = argv;
  set_program_name("kgsparse-run");
  remove_temporary_files_on_signal();
  return report_errors(tool_main, argc, argv);
}
