// The figures that pick a run's best model: each word read back to its
// figure, the names the reports print, and the method's words.
#include "common/figure_select.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sampling_method.h"
#include "eval/report.h"

using namespace kgsparse;

namespace {

TEST(FigureSelect, WordsReadBackAndNameTheirFigure) {
  struct Case {
    Select select;
    const char* word;
    const char* figure;
    const char* ranked;
  };
  // by_task stays out of this table: it names no figure of its own, and is checked below only
  // through its word, "auto".
  for (const Case& c : {Case{Select::accuracy, "accuracy", "accuracy", "validation accuracy"},
                        Case{Select::mrr, "mrr", "MRR", "validation MRR (filtered)"},
                        Case{Select::hits10, "hits10", "Hits@10", "validation Hits@10 (filtered)"}}) {
    // STREQ compares the characters; EXPECT_EQ on two char pointers would compare addresses.
    EXPECT_STREQ(word_of(c.select), c.word);
    EXPECT_EQ(select_of(c.word), c.select) << c.word;
    EXPECT_STREQ(figure_name(c.select), c.figure);
    EXPECT_EQ(ranked_figure_name(c.select), c.ranked);
  }
  EXPECT_EQ(select_of("auto"), Select::by_task);
  EXPECT_EQ(select_words(), (std::vector<std::string>{"auto", "accuracy", "mrr", "hits10"}));
  // Matching is exact in case, punctuation and length, so the printed names "MRR" and "hits@10"
  // are refused as words, and a refusal tests false.
  for (const char* other : {"", "MRR", "hits@10", "Accuracy", "auto "}) EXPECT_FALSE(select_of(other)) << other;

  // The row's figure that each word selects.
  EpochRow row;
  // Three different values, so a word that picks the wrong field fails; each is a binary fraction,
  // so exact equality holds.
  row.valid_accuracy = 0.5;
  row.valid_link.mrr = 0.25;
  row.valid_link.hits10 = 0.75;
  EXPECT_EQ(selected_figure(row, "accuracy"), 0.5);
  EXPECT_EQ(selected_figure(row, "mrr"), 0.25);
  EXPECT_EQ(selected_figure(row, "hits10"), 0.75);
}

TEST(SamplingMethod, WordsAndTheTrainersNumbers) {
  EXPECT_STREQ(method_word(0), "unif");
  EXPECT_STREQ(method_word(1), "bern");
  EXPECT_STREQ(method_word(Method::unif), "unif");
  EXPECT_STREQ(method_word(Method::bern), "bern");
  // The digit is taken as well as the word: "1" and "bern" both give 1.
  for (const char* word : {"bern", "1"}) EXPECT_EQ(method_number(word), 1) << word;
  for (const char* word : {"unif", "0"}) EXPECT_EQ(method_number(word), 0) << word;
  // The list's order is checked too: bern comes first, though its number is the higher.
  EXPECT_EQ(method_words(), (std::vector<std::string>{"bern", "unif"}));
}

}  // namespace
