#include "run/task_rule.h"

#include <fstream>
#include <sstream>

#include "util/error.h"

namespace kgsparse {

Task task_of(const std::string& data) {
  return labels_of(data + "/valid.txt").negatives ? Task::classification : Task::link_prediction;
}

void apply_task_defaults(PipelineOptions& o, Task task, const std::function<bool(const std::string&)>& given) {
  if (task == Task::classification) return;
  // Chosen on the validation splits of the link-prediction benchmarks
  // (bench/link_prediction.sh).
  auto set = [&](const char* name, auto* value, auto v) {
    if (!given(name)) *value = v;
  };
  set("--size", &o.size, 100);
  set("--margin", &o.margin, 4);
  set("--method", &o.method, 1);
  set("--epochs", &o.epochs, 400);
  set("--save-every", &o.save_every, 20);
  set("--patience", &o.patience, 3);
  set("--init-margin", &o.init_margin, 4.0);
  set("--init-norm", &o.init_norm, std::string("sphere"));
  set("--init-optimizer", &o.init_optimizer, std::string("adagrad"));
  set("--init-rate", &o.init_rate, 0.1);
  set("--init-negatives", &o.init_negatives, 10);
  set("--init-epochs", &o.init_epochs, 200);
}

SplitLabels labels_of(const std::string& path) {
  SplitLabels found;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string h, r, t, label;
    if (!(fields >> h >> r >> t)) continue;
    if (!(fields >> label) || label == "1") found.positives = true;
    if (label == "-1") found.negatives = true;
  }
  return found;
}

std::string judged_by(const PipelineOptions& o, Task task) {
  if (o.select != "auto") return o.select;
  return task == Task::classification || o.no_link ? "accuracy" : "mrr";
}

void fit_patience(PipelineOptions& o, const std::string& data) {
  if (o.patience > 0 && !labels_of(data + "/valid.txt").positives) {
    warn(data + "/valid.txt: no validation triples to judge epochs by: --patience " + std::to_string(o.patience) +
         " stops nothing, training runs all epochs");
    o.patience = 0;
  }
  const int every = o.eval_every > 0 ? o.eval_every : o.save_every;
  if (o.patience > 0 && o.keep_last > 0 && o.keep_last <= o.patience * (every / o.save_every))
    throw Error("--keep-last " + std::to_string(o.keep_last) + " would delete the best epoch before --patience " +
                std::to_string(o.patience) + " stops the run: keep more than " +
                std::to_string(o.patience * (every / o.save_every)));
}

}  // namespace kgsparse
