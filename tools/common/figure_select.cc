/*
 * Holds one constexpr table that ties each Select value to its option word and its printed name.
 * Lookups by value index the table, and the lookup by word scans it.
 */
#include "common/figure_select.h"

#include <array>

namespace kgsparse {
namespace {

struct SelectText {
  Select select;
  const char* word;
  const char* figure;
};

// The figures, in the order of the enum and of --select's help.
constexpr std::array<SelectText, 4> kSelects{{
    {Select::by_task, "auto", ""},
    {Select::accuracy, "accuracy", "accuracy"},
    {Select::mrr, "mrr", "MRR"},
    {Select::hits10, "hits10", "Hits@10"},
}};

// The enum value is the row number, so a row out of enum order would give another figure's words
// without any error.
const SelectText& text_of(Select select) { return kSelects[static_cast<std::size_t>(select)]; }

}  // namespace

const std::vector<std::string>& select_words() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const std::vector<std::string> words = [] {
    std::vector<std::string> all;
    for (const SelectText& s : kSelects) all.push_back(s.word);
    return all;
  }();
  return words;
}

const char* word_of(Select select) { return text_of(select).word; }

std::optional<Select> select_of(const std::string& word) {
  for (const SelectText& s : kSelects)
    if (word == s.word) return s.select;
  return std::nullopt;
}

const char* figure_name(Select select) { return text_of(select).figure; }

std::string ranked_figure_name(Select select) {
  return std::string("validation ") + figure_name(select) + (select == Select::accuracy ? "" : " (filtered)");
}

}  // namespace kgsparse
