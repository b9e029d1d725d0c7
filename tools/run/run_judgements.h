// The judgements that training's stretches stop by, read back from the
// run's judgements file: only those whose model files and data are still
// the ones judged, so that a run redone before training (other settings,
// other input files) or trained anew is judged anew.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "eval/report.h"

namespace kgsparse {

struct RunJudgementFiles {
  std::string judgements;  // the judgements file
  std::string data;        // the data folder
  std::string model;       // the folder of the epochs
  std::string method;      // "bern" or "unif"
  int size = 0;            // of the start vectors
  int candidates = 0;      // the judgements' sampled candidates; 0: all
};

// The rows of the start vectors and of the epochs that counts(epoch) picks,
// whose files are the ones judged, in the file's order.
std::vector<EpochRow> current_judgements(const RunJudgementFiles& files, const std::function<bool(int)>& counts);

// The current row of one model (-1: the start vectors), if any.
std::optional<EpochRow> current_judgement(const RunJudgementFiles& files, int epoch);

// The row of one model judged when its files had the fingerprint
// model_key, whether or not they are still there, if any.
std::optional<EpochRow> judgement_of(const RunJudgementFiles& files, int epoch, const std::string& model_key);

}  // namespace kgsparse
