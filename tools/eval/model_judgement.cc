/*
 * Loads the data of an evaluation, settles which figure selects among its models, and turns one
 * model at a time into a table row. judged_data has to run first: it sets the report's relations
 * and classified, and yields the labelled_negatives that choose_selection needs to set valid_link,
 * select and select_why. judge_model only reads that report: classified decides whether triples
 * are classified, valid_link whether the validation positives are ranked. Its ranking goes through
 * validation_ranks to ranks_of, which picks the ranking method from the options.
 */
#include "eval/model_judgement.h"

#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "common/figure_select.h"
#include "eval/classification.h"
#include "model/model.h"
#include "util/error.h"

namespace kgsparse {

namespace {

bool has_negatives(const std::vector<IdTriple>& split) {
  for (const IdTriple& t : split)
    if (t.label == -1) return true;
  return false;
}

bool has_positives(const std::vector<IdTriple>& split) {
  for (const IdTriple& t : split)
    if (t.label == 1) return true;
  return false;
}

// The values are positional, so they must follow the order of EpochRow's fields. The last two
// leave the link figures empty and marked as absent, until judge_model fills them in.
EpochRow row_of(const std::string& model, int epoch, const Classification& c) {
  return {model,
          epoch,
          c.valid_all.accuracy(),
          c.test_all.accuracy(),
          c.test_all.precision(),
          c.test_all.recall(),
          c.test_all.f1(),
          c.valid_all.has_accuracy(),
          c.test_all.has_accuracy(),
          c.test_all.has_precision(),
          c.test_all.has_recall(),
          c.test_all.has_f1(),
          RankSummary(),
          false};
}

// Any word other than the two tested here, a misspelt one included, ends as mean without an error.
TiePolicy tie_policy(const EvalOptions& o) {
  return o.ties == "optimistic"    ? TiePolicy::optimistic
         : o.ties == "pessimistic" ? TiePolicy::pessimistic
                                   : TiePolicy::mean;
}

// Filtered ranks of the validation positives' heads and tails together.
RankSummary validation_ranks(const Model& model, const EvalOptions& o, const EvalData& d, const KnownPositives& known) {
  std::vector<Ranks> ranks = ranks_of(model, o, d.valid, d, known);
  RankSummary s;
  // ranks[n] is read as the ranks of d.valid[n]. Negatives were ranked along with the rest but are
  // left out here, and each positive adds two ranks: 3 positives among 5 triples give 6.
  for (std::size_t n = 0; n < d.valid.size(); ++n)
    if (d.valid[n].label == 1) {
      s.add(ranks[n].head_filtered, ranks[n].head_self_top);
      s.add(ranks[n].tail_filtered, ranks[n].tail_self_top);
    }
  s.finish();
  return s;
}

}  // namespace

EvalData judged_data(const EvalOptions& o, int size, Report& report, bool& labelled_negatives) {
  EvalData d = load_eval_data(o.data, size);
  report.relations = d.relations;
  // Asked before the loop below makes negatives: afterwards a split of positives only would look
  // labelled too, and choose_selection would take it for a classification task.
  labelled_negatives = has_negatives(d.valid);
  // Pointers to the splits, not copies: when the turn of test comes, with_negatives is handed
  // d.valid as the first pass left it, made negatives included.
  std::vector<std::vector<IdTriple>*> known{&d.train, &d.valid, &d.test};
  for (auto [name, split] : {std::pair{"valid", &d.valid}, std::pair{"test", &d.test}}) {
    // An empty split has no positives to make negatives from, so it stays empty, with no note and
    // its flag untouched.
    if (has_negatives(*split) || split->empty()) continue;
    *split = with_negatives(*split, d.train, known, o.seed);
    (split == &d.valid ? report.valid_negatives_made : report.test_negatives_made) = true;
    report.notes.push_back(std::string(name) + ".txt has no negatives: one made per positive with --seed " +
                           std::to_string(o.seed));
  }
  report.classified = !d.valid.empty();
  if (!report.classified) {
    if (o.no_link)
      throw Error(o.data +
                  "/valid.txt: no validation triples: triple classification needs them to choose its "
                  "thresholds, and --no-link leaves nothing to do");
    warn(o.data +
         "/valid.txt: no validation triples: no triple classification; link prediction of the last model "
         "given");
  }
  return d;
}

void choose_selection(const EvalOptions& o, const EvalData& d, bool labelled_negatives, Report& report) {
  // Set before the branches below, which read it. Negatives alone do not make it true, since only
  // positives are ranked.
  report.valid_link = !o.no_link && has_positives(d.valid);
  // A word select_of does not know counts as by_task here, not as an error.
  const Select given = select_of(o.select).value_or(Select::by_task);
  if (given != Select::by_task) {
    // Accuracy needs classified triples and every other figure needs ranked positives, so a figure
    // that could never be computed is refused here.
    if (given == Select::accuracy && !report.classified)
      throw Error("--select accuracy: " + o.data + "/valid.txt holds no validation triples to classify");
    if (given != Select::accuracy && !report.valid_link)
      throw Error("--select " + o.select + ": " +
                  (o.no_link ? std::string("--no-link leaves no link prediction to select by")
                             : o.data + "/valid.txt holds no positive triples to rank"));
    report.select = o.select;
    report.select_why = "given by --select";
  } else if (!report.classified) {
    // report.select is not assigned on this path; record_choice writes an empty one as "none".
    report.select_why = "no validation triples: the last model given";
  } else if (labelled_negatives || !report.valid_link) {
    // Labelled negatives win even when there are positives to rank. A split of positives only gets
    // here just when valid_link is off; otherwise it selects by mrr, although it is classified
    // with made negatives.
    report.select = word_of(Select::accuracy);
    report.select_why = labelled_negatives ? "the validation split holds labelled negatives, a classification task"
                                           : "no link prediction on the validation split";
  } else {
    report.select = word_of(Select::mrr);
    report.select_why = "the validation split holds no labelled negatives, a link-prediction task";
  }
}

std::vector<Ranks> ranks_of(const Model& model, const EvalOptions& o, const std::vector<IdTriple>& split,
                            const EvalData& d, const KnownPositives& known,
                            const std::function<void(long, long)>& progress) {
  const int entities = static_cast<int>(d.entities.size());
  // Sampling comes first, so with candidates above 0 the function from exact_ranking is not asked
  // for. Of the three ways only rank_triples is given progress; under the other two the callback
  // is not called from here.
  if (o.candidates > 0)
    return rank_triples_sampled(model, split, known, entities, o.candidates, o.seed, tie_policy(o), o.threads);
  if (const ExactRanking spread = exact_ranking()) return spread(model, split, known, entities, tie_policy(o), o.threads);
  return rank_triples(model, split, known, entities, tie_policy(o), o.threads, progress);
}

// The classification, on one thread, goes on a thread of its own beside the
// ranking on o.threads (a tenth or more of a judgement on a large split);
// neither draws from the generator, and each gives the bits it gives alone.
EpochRow judge_model(const Model& model, const std::string& name, int epoch, const EvalOptions& o,
                     const EvalData& d, const KnownPositives& known, const Report& report, Classification& result) {
  const int relations = static_cast<int>(d.relations.size());
  // An exception that left the thread's function would end the process, so it is kept here and
  // thrown again on the calling thread.
  std::exception_ptr failed;
  auto classify_splits = [&] {
    try {
      result = report.classified ? classify(model, d.valid, d.test, relations) : Classification();
    } catch (...) {
      failed = std::current_exception();
    }
  };
  // Declared after failed and classify_splits, so it is destroyed before them: should
  // validation_ranks throw, the jthread's destructor still joins while what the thread uses is
  // alive.
  std::jthread classifier;
  if (report.valid_link) {
    try {
      classifier = std::jthread(classify_splits);
    } catch (const std::system_error&) {
      classify_splits();  // no thread to be had: one after the other
    }
  } else {
    classify_splits();
  }
  RankSummary ranks;
  if (report.valid_link) ranks = validation_ranks(model, o, d, known);
  // result and failed belong to the other thread until this join. After the fallback or the plain
  // call there is no thread, and joinable() is false.
  if (classifier.joinable()) classifier.join();
  if (failed) std::rethrow_exception(failed);
  EpochRow row = row_of(name, epoch, result);
  if (report.valid_link) {
    row.valid_link = ranks;
    row.has_valid_link = true;
  }
  return row;
}

}  // namespace kgsparse
