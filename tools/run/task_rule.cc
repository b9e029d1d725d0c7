/*
 * Derives a run's settings from its validation split: a label of -1 there makes the task
 * classification, and its absence link prediction. The task then picks the defaults for options
 * not given and the figure that judges epochs. fit_patience reads the patience and save interval
 * that apply_task_defaults may set, so it has to come after it.
 */
#include "run/task_rule.h"

#include <fstream>
#include <sstream>

#include "common/figure_select.h"
#include "util/error.h"
#include "util/number_text.h"

namespace kgsparse {

// A missing or empty valid.txt yields no negatives and so counts as link prediction.
Task task_of(const std::string& data) {
  return labels_of(data + "/valid.txt").negatives ? Task::classification : Task::link_prediction;
}

const char* task_name(Task task) {
  return task == Task::classification ? "triple classification" : "link prediction";
}

// Each row pairs the option's text with a pointer to the member it sets, so the help text and the
// setting come from one table. It is built once, on the first call, and the reference stays valid.
const std::vector<TaskDefault>& link_prediction_defaults() {
  using O = PipelineOptions;
  static const std::vector<TaskDefault> defaults = {
      {"--size", "100", &O::size},
      {"--margin", "4", &O::margin},
      {"--method", "bern", &O::method},
      {"--epochs", "400", &O::epochs},
      {"--save-every", "20", &O::save_every},
      {"--patience", "3", &O::patience},
      {"--init-margin", "4", &O::init_margin},
      {"--init-norm", "sphere", &O::init_norm},
      {"--init-optimizer", "adagrad", &O::init_optimizer},
      {"--init-rate", "0.1", &O::init_rate},
      {"--init-negatives", "10", &O::init_negatives},
      {"--init-epochs", "200", &O::init_epochs},
  };
  return defaults;
}

std::string link_prediction_defaults_text() {
  std::string text;
  for (const TaskDefault& d : link_prediction_defaults()) {
    if (!text.empty()) text += ' ';
    text.append(d.option).append(" ").append(d.value);
  }
  return text;
}

namespace {

// The default's value in its setting, read as the command line reads it.
void set_default(PipelineOptions& o, const TaskDefault& d) {
  const std::string value = d.value;
  const auto refused = [&] { return Error(std::string(d.option) + " " + value + ": no default of its kind"); };
  // The member's type decides how the text is read. An int is a whole number from 0 to 1000000000,
  // except method, whose value is a word such as "bern" turned into its number.
  if (const auto* whole = std::get_if<int PipelineOptions::*>(&d.field)) {
    long long number = 0;
    if (*whole == &PipelineOptions::method)
      number = method_number(value);
    else if (!parse_whole(value, 0, 1000000000, number))
      throw refused();
    o.*(*whole) = static_cast<int>(number);
  } else if (const auto* real = std::get_if<double PipelineOptions::*>(&d.field)) {
    if (!parse_real(value, o.*(*real))) throw refused();
  } else {
    o.*std::get<std::string PipelineOptions::*>(d.field) = value;
  }
}

}  // namespace

void apply_task_defaults(PipelineOptions& o, Task task, const std::function<bool(const std::string&)>& given) {
  if (task == Task::classification) return;
  for (const TaskDefault& d : link_prediction_defaults())
    if (!given(d.option)) set_default(o, d);
}

SplitLabels labels_of(const std::string& path) {
  SplitLabels found;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string h, r, t, label;
    // Lines with fewer than three fields are skipped. Three fields alone count as a positive, as
    // does a label of 1; a label other than 1 or -1 sets neither flag.
    if (!(fields >> h >> r >> t)) continue;
    if (!(fields >> label) || label == "1") found.positives = true;
    if (label == "-1") found.negatives = true;
  }
  return found;
}

std::string judged_by(const PipelineOptions& o, Task task) {
  // An explicit choice wins over the task; no_link gives accuracy even for link prediction.
  if (o.select != word_of(Select::by_task)) return o.select;
  return word_of(task == Task::classification || o.no_link ? Select::accuracy : Select::mrr);
}

void fit_patience(PipelineOptions& o, const std::string& data) {
  if (o.patience > 0 && !labels_of(data + "/valid.txt").positives) {
    warn(data + "/valid.txt: no validation triples to judge epochs by: --patience " + std::to_string(o.patience) +
         " stops nothing, training runs all epochs");
    o.patience = 0;
  }
  // Judgements fall every eval_every epochs, or at each save when that is 0. With eval_every 40,
  // save_every 20 and patience 3, the run stops 3 * (40 / 20) = 6 saves after its best epoch, so
  // keeping 6 is refused and 7 is enough.
  const int every = o.eval_every > 0 ? o.eval_every : o.save_every;
  if (o.patience > 0 && o.keep_last > 0 && o.keep_last <= o.patience * (every / o.save_every))
    throw Error("--keep-last " + std::to_string(o.keep_last) + " would delete the best epoch before --patience " +
                std::to_string(o.patience) + " stops the run: keep more than " +
                std::to_string(o.patience * (every / o.save_every)));
}

}  // namespace kgsparse
