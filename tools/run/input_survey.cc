/*
 * Takes a quick look at the input graph before a pipeline run and stops early on input that would
 * train badly. survey_input collects counts, a sample of the columns and the fate of the first
 * line's words; check_input then judges them. A wrong column order, an unannounced header or a
 * given batch count that does not fit raises an error saying which option to give. A batch count
 * that was not given is adjusted in the options instead, so check_input must run before they are
 * used.
 */
#include "run/input_survey.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <unordered_set>

#include "common/triple_files.h"
#include "loading/batch_rule.h"
#include "util/error.h"

namespace kgsparse {

namespace fs = std::filesystem;

namespace {

// Shared values of two columns, as a share of the smaller one.
double overlap(long shared, long a, long b) {
  // Measured against the smaller column so that a small set inside a large one counts as full
  // overlap: 50 shared values of 100 and 1000 give 0.5. An empty column gives 0.
  const long smaller = std::min(a, b);
  return smaller > 0 ? static_cast<double>(shared) / static_cast<double>(smaller) : 0.0;
}

long count_shared(const std::unordered_set<std::string>& a, const std::unordered_set<std::string>& b) {
  long shared = 0;
  for (const std::string& value : a) shared += b.count(value) > 0;
  return shared;
}

// The validation split as the import finds it: valid.txt, else dev.txt.
std::vector<std::string> split_files(const std::string& input) {
  std::vector<std::string> files;
  const std::string valid = input + "/valid.txt", dev = input + "/dev.txt";
  if (fs::exists(valid))
    files.push_back(valid);
  else if (fs::exists(dev))
    files.push_back(dev);
  // Either split may be missing; the survey then works with the files there are.
  if (fs::exists(input + "/test.txt")) files.push_back(input + "/test.txt");
  return files;
}

// The count on the first line of a numbered file; -1 when there is none,
// which the import then names.
long count_line_of(const std::string& path) {
  std::ifstream in(path);
  long count = 0;
  // A file that cannot be opened and one that does not start with a number both end here as -1.
  return in >> count ? count : -1;
}

InputSurvey survey_numbered(const PipelineOptions& o) {
  InputSurvey survey;
  survey.entities = count_line_of(o.input + "/entity2id.txt");
  survey.train_triples = count_line_of(o.input + "/train2id.txt");
  // One missing count makes the other useless. Zero entities makes fit_batches return without
  // judging, so the import gets to report the problem.
  if (survey.entities < 0 || survey.train_triples < 0) survey.entities = survey.train_triples = 0;
  return survey;
}

InputSurvey survey_labelled(const PipelineOptions& o) {
  InputSurvey survey;
  const std::string order = o.order.empty() ? "hrt" : o.order;
  std::unordered_set<std::string> entities;
  std::array<std::unordered_set<std::string>, 3> columns;
  // Bounds the memory for huge graphs. Once the set is full, a known name changes nothing, while a
  // new one sets entities_capped: from then on the size of the set is only a lower bound.
  auto add_entity = [&](const std::string& name) {
    if (static_cast<long>(entities.size()) < InputSurvey::kEntityCap)
      entities.insert(name);
    else if (entities.count(name) == 0)
      survey.entities_capped = true;
  };
  FirstLine& first = survey.first;
  // Compares a triple with the three words of the very first line, in any column, since a real
  // entity may turn up as head in one place and tail in another. A mark once set stays set.
  auto note_elsewhere = [&](const NamedTriple& t) {
    for (int k = 0; k < 3; ++k)
      first.elsewhere[k] = first.elsewhere[k] || t.head == first.fields[k] || t.relation == first.fields[k] ||
                           t.tail == first.fields[k];
  };
  visit_named_triples(
      o.input + "/train.txt", order, false,
      [&](const NamedTriple& t) {
        // The first triple is only remembered; comparing it with itself would mark all its words
        // as found.
        if (first.lines++ == 0)
          first.fields = {t.head, t.relation, t.tail};
        else
          note_elsewhere(t);
        // The column statistics come from the first kLines triples, while the entity count and the
        // header test use all of them.
        if (survey.columns.lines < ColumnSample::kLines) {
          ++survey.columns.lines;
          columns[0].insert(t.head), columns[1].insert(t.relation), columns[2].insert(t.tail);
        }
        // Relations are left out, as the batch rule compares with entities alone.
        add_entity(t.head), add_entity(t.tail);
      },
      o.spaces_to, nullptr, o.header);
  survey.train_triples = first.lines;
  for (const std::string& path : split_files(o.input)) {
    long n = 0;
    visit_named_triples(
        path, order, true,
        [&](const NamedTriple& t) {
          // The first line of a split is not compared, because it may repeat the header of
          // train.txt and would make that header look like data. Its names still count as
          // entities.
          if (n++ > 0) note_elsewhere(t);
          add_entity(t.head), add_entity(t.tail);
        },
        o.spaces_to, nullptr, o.header);
  }
  survey.entities = static_cast<long>(entities.size());
  for (int c = 0; c < 3; ++c) survey.columns.distinct[c] = static_cast<long>(columns[c].size());
  survey.columns.shared01 = count_shared(columns[0], columns[1]);
  survey.columns.shared02 = count_shared(columns[0], columns[2]);
  survey.columns.shared12 = count_shared(columns[1], columns[2]);
  return survey;
}

const char* const kColumnNames[] = {"first", "middle", "last"};

void check_column_order(const InputSurvey& survey, const PipelineOptions& o) {
  const int r = relation_column(survey.columns);
  // Only a clear sign that the relations stand first or last is an error. 1 is the expected middle
  // column, and -1 means the sample does not tell, which is let through.
  if (r != 0 && r != 2) return;
  const std::array<long, 3>& d = survey.columns.distinct;
  throw Error(o.input + "/train.txt: the " + kColumnNames[r] + " column looks like the relations (" +
              std::to_string(d[r]) + " distinct values, sharing none with the other columns, against " +
              std::to_string(d[1]) + " in the middle one, which the import takes for the relations): give --order " +
              (r == 0 ? "rht (rth when the tail comes before the head)" : "htr (thr when the tail comes first)") +
              ", or --order hrt if the columns are head, relation, tail as they stand");
}

void check_header(const InputSurvey& survey, const PipelineOptions& o) {
  if (!looks_like_a_header(survey.first)) return;
  const auto& f = survey.first.fields;
  throw Error(o.input + "/train.txt:1: '" + f[0] + " " + f[1] + " " + f[2] +
              "' looks like a header: none of its words stands anywhere else in the graph; give --header to skip the "
              "first line of each file, or --no-header to train it as a triple");
}

// Compares the samples in a batch with the number of entities. A count chosen by the user is
// accepted or refused, never changed; the default is replaced by one that fits, with a note on
// standard error.
void fit_batches(const InputSurvey& survey, PipelineOptions& o, bool given) {
  const long triples = survey.train_triples, entities = survey.entities;
  // Past the cap the entities are at least as many as counted.
  if (survey.entities_capped && samples_per_batch(triples, o.batches) <= entities) return;
  // Beyond the cap the true number of entities is unknown, so neither an error nor a new batch
  // count could be justified by it.
  if (survey.entities_capped || entities == 0) return;
  if (given) {
    if (batches_fit(triples, entities, o.batches)) return;
    throw Error("--batches " + std::to_string(o.batches) + ": the " + std::to_string(triples) +
                " training triples make batches of " + std::to_string(samples_per_batch(triples, o.batches)) +
                " samples, more than the " + std::to_string(entities) +
                " entities (each sample also constrains the entity at its batch position): give --batches " +
                std::to_string(batches_that_fit(triples, entities, o.batches)) +
                " or more, or leave --batches out to have it chosen");
  }
  // Can move either way: down when there are fewer triples than batches, up when the batches would
  // hold more samples than there are entities. The two messages below tell these apart.
  const int chosen = batches_that_fit(triples, entities, o.batches);
  if (chosen == o.batches) return;
  std::cerr << "kgsparse-run: --batches " << chosen << ", not the default " << o.batches << ": ";
  if (chosen < o.batches)
    std::cerr << "the " << triples << " training triples would leave every one of " << o.batches
              << " batches empty; one sample a batch instead" << std::endl;
  else
    std::cerr << "the " << triples << " training triples in " << o.batches << " batches make batches of "
              << samples_per_batch(triples, o.batches) << " samples, more than the " << entities
              << " entities the trainer allows; " << chosen << " is the fewest batches that fit" << std::endl;
  // Written back into the caller's options, so later steps use the chosen count.
  o.batches = chosen;
}

}  // namespace

// Returns the column that holds the relations, 0 to 2, or -1 when the sample is unclear.
int relation_column(const ColumnSample& s) {
  if (s.lines < 10) return -1;  // too few lines to tell
  const std::array<long, 3>& d = s.distinct;
  const double o01 = overlap(s.shared01, d[0], d[1]), o02 = overlap(s.shared02, d[0], d[2]),
               o12 = overlap(s.shared12, d[1], d[2]);
  // The two entity columns share many names, the relation column few.
  constexpr double kMany = 0.5, kFew = 0.05;
  // Two columns sharing names are heads and tails, and the third must be the relations. With 1000,
  // 50 and 900 distinct values and 600 shared between first and last, o02 is 600 / 900 = 0.67, so
  // the middle column is chosen if the other overlaps are at most 0.05.
  if (o02 >= kMany && o01 <= kFew && o12 <= kFew) return 1;
  if (o12 >= kMany && o01 <= kFew && o02 <= kFew) return 0;
  if (o01 >= kMany && o02 <= kFew && o12 <= kFew) return 2;
  // An overlap in between fits neither picture. Past this point all three columns are practically
  // disjoint and only sizes can decide: 5000, 20 and 3000 distinct values give column 1, since ten
  // times 20 is below both others.
  if (o01 > kFew || o02 > kFew || o12 > kFew) return -1;
  // Heads and tails apart (a graph of two kinds of things): far fewer
  // distinct values than the other two.
  for (int c = 0; c < 3; ++c)
    if (d[c] * 10 <= d[(c + 1) % 3] && d[c] * 10 <= d[(c + 2) % 3]) return c;
  return -1;
}

// A single line has nothing to be compared with, so at least two are needed. One word seen again
// is enough to take the line for a triple.
bool looks_like_a_header(const FirstLine& first) {
  return first.lines >= 2 && !first.elsewhere[0] && !first.elsewhere[1] && !first.elsewhere[2];
}

InputSurvey survey_input(const PipelineOptions& o) {
  // Any format other than "numbered" is read as named triples.
  return o.format == "numbered" ? survey_numbered(o) : survey_labelled(o);
}

void check_input(const InputSurvey& survey, PipelineOptions& o,
                 const std::function<bool(const std::string&)>& given) {
  // Numbered files have neither names nor free columns to judge. For labelled ones an explicit
  // --order, --header or --no-header settles the question and skips its check.
  if (o.format == "labelled") {
    if (!given("--order")) check_column_order(survey, o);
    if (!o.header && !o.no_header) check_header(survey, o);
  }
  // Comes last, so the batch count is settled only for input that passed the checks above; whether
  // --batches was given decides between an error and an adjustment.
  fit_batches(survey, o, given("--batches"));
}

}  // namespace kgsparse
