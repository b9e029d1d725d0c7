// The few figures a user reads first: the chosen model and its test
// figures of the data's task (link prediction: filtered MRR, Hits@1,
// Hits@10 and mean rank; triple classification: accuracy), with the
// figures on negatives the evaluation made up labelled as such.
#pragma once

#include <string>

#include "eval/report.h"

namespace kgsparse {

// Whether the data's task is triple classification: its validation split
// holds negatives of its own.
bool classification_task(const Report& r);

// The chosen model's test figures of the task first, then the others, in
// one line: "test MRR 0.8170, Hits@1 0.7012, ...; validation MRR ...".
std::string summary_figures(const Report& r);

// The lines that open the text report: the chosen model, its test figures.
std::string summary_lines(const Report& r);

}  // namespace kgsparse
