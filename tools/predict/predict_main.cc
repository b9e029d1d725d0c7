// kgsparse-predict: scores and top-k answers of a trained run, by names.
//
//   kgsparse-predict --run DIR score FILE|-
//   kgsparse-predict --run DIR tails HEAD RELATION
//   kgsparse-predict --run DIR heads RELATION TAIL
//   kgsparse-predict --run DIR --queries FILE      (lines "tails h r" or "heads r t")
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "util/option_parser.h"
#include "common/run_folder.h"
#include "eval/predictor.h"
#include "eval/query_names.h"
#include "model/model.h"
#include "util/atomic_file.h"
#include "util/cores.h"
#include "util/display_text.h"
#include "util/error.h"
#include "util/json_text.h"

using namespace kgsparse;

namespace {

// The defaults here apply to options left out; threads is asked of the machine each time a
// PredictOptions is made.
struct PredictOptions {
  std::string run, queries, format = "text";
  int epoch = -1;
  int top = 10;
  int threads = available_cores();
  bool raw = false;
  bool no_self = false;
  bool header = false;  // tsv answers start with a line naming their columns
};

// The columns of tsv answers, one answer a line.
constexpr const char* kAnswerColumns = "kind\thead\trelation\ttail\trank\tdistance";

// Shared by all three formats, so a distance reads the same in text, tsv and JSON: 1.5 becomes
// 1.500000.
std::string number(double x) {
  char text[40];
  std::snprintf(text, sizeof text, "%.6f", x);
  return text;
}

// The triples of a file (or standard input for "-"), one "head relation tail" per line.
void score_triples(const std::string& path, const LoadedRun& run, const Predictor& p, const PredictOptions& o) {
  // Stays unopened for "-"; it is declared out here because the stream reference below may refer
  // to it for the whole loop.
  std::ifstream file;
  if (path != "-") {
    require_regular_file(path);
    file.open(path);
    if (!file) throw file_error(path, "cannot open");
  }
  std::istream& in = path == "-" ? std::cin : file;
  // Said once before the loop, and scoring goes on: distances do not need thresholds.
  if (!p.classified())
    warn(run.data_dir + "/valid.txt: no validation triples to choose thresholds on: every label is 0");
  // Built once and used for every line of the input.
  const QueryNames names(run.data);
  if (o.format == "text") std::printf("%-30s %-24s %-30s %12s %6s\n", "head", "relation", "tail", "distance", "label");
  // Scores in tsv have this header whether or not --header is given; that option concerns answers.
  // JSON has no header, since each line is an object of its own.
  if (o.format == "tsv") std::printf("head\trelation\ttail\tdistance\tlabel\n");
  long number_of_line = 0;
  for (std::string line; std::getline(in, line);) {
    // Counted before blank lines are skipped, so the number in an error matches the line in the
    // file.
    ++number_of_line;
    std::istringstream fields(line);
    std::string h, r, t, extra;
    if (!(fields >> h)) continue;
    const std::string where =
        (path == "-" ? std::string("standard input") : path) + ":" + std::to_string(number_of_line);
    if (!(fields >> r >> t)) throw Error(where + ": expected head, relation and tail");
    const IdTriple ids = names.triple(h, r, t, where);
    const double d = p.distance(ids.head, ids.relation, ids.tail);
    // The threshold belongs to the relation, so the same distance can be 1 under one relation and
    // -1 under another.
    const int label = p.label(ids.relation, d);
    if (o.format == "text")
      std::printf("%s %s %s %12s %6d\n", padded(h, 30).c_str(), padded(r, 24).c_str(), padded(t, 30).c_str(),
                  number(d).c_str(), label);
    else if (o.format == "tsv")
      std::printf("%s\t%s\t%s\t%s\t%d\n", h.c_str(), r.c_str(), t.c_str(), number(d).c_str(), label);
    else
      std::printf("{\"head\": %s, \"relation\": %s, \"tail\": %s, \"distance\": %s, \"label\": %d}\n",
                  json_quoted(h).c_str(), json_quoted(r).c_str(), json_quoted(t).c_str(), number(d).c_str(), label);
  }
}

// A query fixes one entity and the relation; the answers fill the other side. The caller passes
// them best first, and the rank is simply the position plus one.
void print_answers(const Query& q, const std::vector<Ranked>& answers, const LoadedRun& run, const PredictOptions& o) {
  const std::string& fixed = run.data.entities[q.given];
  const std::string& relation = run.data.relations[q.relation];
  const char* kind = q.tails ? "tails" : "heads";
  if (o.format == "text") {
    // Puts the two known names in the order the command takes them: head then relation for tails,
    // relation then tail for heads.
    std::printf("%s of (%s, %s):\n", kind, printable(q.tails ? fixed : relation).c_str(),
                printable(q.tails ? relation : fixed).c_str());
    for (std::size_t n = 0; n < answers.size(); ++n)
      std::printf("  %4zu  %s %12s\n", n + 1, padded(run.data.entities[answers[n].entity], 40).c_str(),
                  number(answers[n].distance).c_str());
  } else if (o.format == "tsv") {
    // The columns stay head, relation, tail for both kinds. For "heads r t" the answer goes into
    // the head column and the given entity into the tail column, so lines of both kinds can share
    // one table.
    for (std::size_t n = 0; n < answers.size(); ++n) {
      const std::string& other = run.data.entities[answers[n].entity];
      std::printf("%s\t%s\t%s\t%s\t%zu\t%s\n", kind, (q.tails ? fixed : other).c_str(), relation.c_str(),
                  (q.tails ? other : fixed).c_str(), n + 1, number(answers[n].distance).c_str());
    }
  } else {
    // One object per query, collected in a string and printed as a single line. The kind is one of
    // two fixed words and needs no escaping, while names go through json_quoted. A query without
    // answers ends up with an empty list.
    std::string line = std::string("{\"query\": \"") + kind + "\", \"" + (q.tails ? "head" : "tail") +
                       "\": " + json_quoted(fixed) + ", \"relation\": " + json_quoted(relation) + ", \"answers\": [";
    for (std::size_t n = 0; n < answers.size(); ++n)
      line += (n ? ", " : "") + std::string("{\"entity\": ") + json_quoted(run.data.entities[answers[n].entity]) +
              ", \"distance\": " + number(answers[n].distance) + "}";
    std::printf("%s]}\n", line.c_str());
  }
}

// With --header, the line naming the columns of tsv answers.
void print_header(const PredictOptions& o) {
  // Other formats ignore the option. Called once before the answers, so the header appears even
  // when no answer follows.
  if (o.header && o.format == "tsv") std::printf("%s\n", kAnswerColumns);
}

// A file of queries, answered on all threads and printed in the file's order.
void answer_file(const std::string& path, const LoadedRun& run, const Predictor& p, const PredictOptions& o) {
  require_regular_file(path);
  std::ifstream in(path);
  if (!in) throw file_error(path, "cannot open");
  std::vector<Query> queries;
  const QueryNames names(run.data);
  long line_number = 0;
  for (std::string line; std::getline(in, line);) {
    ++line_number;
    std::istringstream fields(line);
    std::string kind, a, b;
    // Blank lines make no query but still count towards line_number.
    if (!(fields >> kind)) continue;
    const std::string where = path + ":" + std::to_string(line_number);
    if (!(fields >> a >> b)) throw Error(where + ": expected 'tails HEAD RELATION' or 'heads RELATION TAIL'");
    // Every line is turned into a query before any is answered, so a malformed line ends the run
    // before anything is printed on standard output.
    queries.push_back(names.query(kind, a, b, where));
  }
  // answers[n] belongs to queries[n], which is what keeps the output in file order however the
  // work is shared among the threads.
  std::vector<std::vector<Ranked>> answers = p.answer(queries, o.top, o.raw, o.no_self, o.threads);
  print_header(o);
  for (std::size_t n = 0; n < queries.size(); ++n) print_answers(queries[n], answers[n], run, o);
}

// Parses, loads the run, then carries out one command. Words that are not options are collected in
// words, the command first and its arguments after it.
int tool_main(int argc, char** argv) {
  PredictOptions o;
  OptionParser parser("kgsparse-predict",
                      "Puts a trained run to use, by names. Commands:\n"
                      "  score FILE|-            distance and label of each \"head relation tail\" line\n"
                      "  tails HEAD RELATION     the top entities for (HEAD, RELATION, ?)\n"
                      "  heads RELATION TAIL     the top entities for (?, RELATION, TAIL)\n"
                      "or --queries FILE of \"tails h r\" and \"heads r t\" lines. The label is 1 when the\n"
                      "distance is at most the relation's threshold chosen on the validation triples,\n"
                      "-1 above it, and 0 for a run without validation triples. With --format tsv,\n"
                      "scores have a header line (head, relation, tail, distance, label); answers are\n"
                      "lines of kind, head, relation, tail, rank and distance, headed with --header.");
  parser.add("--run", "run folder (its run.json names the data folder)", &o.run);
  parser.add("--epoch", "epoch to use (-1: the best of the evaluation, else the last saved)", &o.epoch, -1, 2147483647);
  parser.add("--top", "answers per query", &o.top, 1, 100000000);
  parser.add_flag("--raw", "keep known triples among the answers", &o.raw);
  parser.add_flag("--no-self", "leave the query's own entity out of its answers", &o.no_self);
  parser.add("--queries", "file of queries", &o.queries);
  parser.add_choice("--format", "output", &o.format, {"text", "tsv", "json"});
  parser.add("--threads", "threads for a file of queries", &o.threads, 1, 1024);
  parser.add_flag("--header", "with --format tsv, a first line naming the answers' columns", &o.header);
  parser.require("--run");
  std::vector<std::string> words;
  parser.parse(argc, argv, words);
  // Guarantees that words[0] exists in the branches below that are reached without --queries.
  if (o.queries.empty() && words.empty()) throw Error("give a command or --queries (see --help)");
  // The model and the run are declared before the predictor built from them, so they are destroyed
  // after it.
  Model model;
  LoadedRun run = load_run(model, o.run, o.epoch);
  Predictor p(run, model);
  // Goes to standard error, leaving standard output to the results.
  std::cerr << "kgsparse-predict: " << run.model_name() << " of " << o.run << std::endl;
  // Looked at first: with --queries, the words are not read. The sizes in the other branches count
  // the command itself, so "tails HEAD RELATION" has 3.
  if (!o.queries.empty()) {
    answer_file(o.queries, run, p, o);
  } else if (words[0] == "score" && words.size() == 2) {
    score_triples(words[1], run, p, o);
  } else if ((words[0] == "tails" || words[0] == "heads") && words.size() == 3) {
    // Goes through the same name lookup as a line of a query file, with "the command line" as the
    // place to name in errors.
    Query q = QueryNames(run.data).query(words[0], words[1], words[2], "the command line");
    // A list of one query gives a list of one result, hence the [0].
    const std::vector<Ranked> answers = p.answer({q}, o.top, o.raw, o.no_self, o.threads)[0];
    print_header(o);
    print_answers(q, answers, run, o);
  } else {
    // The command is not counted as an argument: "tails x" is reported as 'tails' with 1
    // arguments.
    throw Error("'" + words[0] + "' with " + std::to_string(words.size() - 1) +
                " arguments is no command (see --help)");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  set_program_name("kgsparse-predict");
  remove_temporary_files_on_signal();
  return report_errors(tool_main, argc, argv);
}
