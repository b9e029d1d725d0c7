// The evaluation's plots of a run: classification accuracy and validation
// link prediction by epoch, with the start vectors as dashed levels and the
// chosen model marked, and the training loss.
#pragma once

#include <string>

#include "eval/report.h"

namespace kgsparse {

// Writes accuracy.svg (with classification), link.svg (with validation
// link prediction) and, given the trainer's console log, loss.svg into folder.
void write_plots(const Report& report, const std::string& folder, const std::string& log);

}  // namespace kgsparse
