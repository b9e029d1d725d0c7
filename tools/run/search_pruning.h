// What a search keeps of a trial it cut: the trial's settings, logs,
// judgements and run.json, and its imported data and patterns; its saved
// epochs, its checkpoint and its start vectors go, since no choice of the
// search reads them again. The epochs are listed first with the
// fingerprints of their files (logs/removed-epochs.tsv), so that the
// trial's judgements still count for it at every rung it reached.
//
// A larger search may take a cut trial on again. It is then trained anew,
// rung by rung, from its start vectors made again: the trainer gives the
// same bytes from the start as from a checkpoint, so the trial ends as if
// it had never been cut, and the run that continues a winner finds every
// epoch a trial that was never cut would hold.
#pragma once

#include <optional>
#include <string>

#include "eval/report.h"
#include "run/run_judgements.h"

namespace kgsparse {

// Whether the trial in run was cut and its files removed.
bool trial_pruned(const std::string& run);

// Removes the files of a cut trial in run whose epochs are of method
// ("bern" or "unif") and whose start vectors of size: first marks it and
// lists its epochs and its start vectors, then removes them, so that a
// stop at any moment and a search again end the same. Returns the bytes
// removed.
std::uintmax_t prune_trial(const std::string& run, const std::string& method, int size);

// The judgement of epoch (-1: the start vectors) of a pruned trial, by the
// fingerprint its files had; none when it was not judged.
std::optional<EpochRow> pruned_judgement(const std::string& run, const RunJudgementFiles& files, int epoch);

// Makes a pruned trial ready to train anew: its model folder, start
// vectors and list of removed epochs go, its judgements stay (they hold
// again once its files are made again).
void unprune_trial(const std::string& run);

}  // namespace kgsparse
