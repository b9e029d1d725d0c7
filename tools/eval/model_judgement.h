// One model judged on the validation split, the way kgsparse-eval judges
// each model of its table: the data folder with the negatives it makes for
// a split that has none, the figure that selects, and the model's row
// (triple classification on both splits, filtered validation ranks). Also
// what training's judgements in kgsparse-run take, so that the two give
// the same bits.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/model_files.h"
#include "eval/evaluation.h"
#include "eval/link_prediction.h"
#include "eval/report.h"

namespace kgsparse {

// The data folder with negatives made for a split that has none, noted in
// the report. Thresholds come from the validation triples: without them
// there is no triple classification, only link prediction (of the last
// model given). labelled_negatives tells whether the validation split held
// negatives of its own.
EvalData judged_data(const EvalOptions& o, int size, Report& report, bool& labelled_negatives);

// The figure that picks the best model, and why: --select, or by the task
// the validation split sets. Link prediction of the validation positives is
// a figure whenever there are any and --no-link is not given.
void choose_selection(const EvalOptions& o, const EvalData& d, bool labelled_negatives, Report& report);

// Ranks of split against every entity, or against sampled ones.
std::vector<Ranks> ranks_of(const Model& model, const EvalOptions& o, const std::vector<IdTriple>& split,
                            const EvalData& d, const KnownPositives& known,
                            const std::function<void(long, long)>& progress = nullptr);

// The row of model (named name, of epoch; -1: the start vectors), as the
// report's settings (classified, valid_link) ask; its classification into
// result.
EpochRow judge_model(const Model& model, const std::string& name, int epoch, const EvalOptions& o,
                     const EvalData& d, const KnownPositives& known, const Report& report, Classification& result);

}  // namespace kgsparse
