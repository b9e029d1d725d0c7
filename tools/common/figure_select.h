// The figure that picks the best model of a run (--select), and the words
// that the tools read and print for it, in one table.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kgsparse {

// by_task is --select auto: accuracy for classification data, the filtered
// validation MRR for link prediction.
enum class Select { by_task, accuracy, mrr, hits10 };

// The words of --select in the order its help lists them: "auto",
// "accuracy", "mrr", "hits10".
const std::vector<std::string>& select_words();

// The word of a figure, as --select, the settings and the reports write it.
const char* word_of(Select select);
// The figure of a word of select_words(); nothing for any other text.
std::optional<Select> select_of(const std::string& word);

// How a line names the validation figure: "accuracy", "MRR", "Hits@10".
const char* figure_name(Select select);
// The same with how it is ranked, as the report says it: "validation
// accuracy", "validation MRR (filtered)", "validation Hits@10 (filtered)".
std::string ranked_figure_name(Select select);

}  // namespace kgsparse
