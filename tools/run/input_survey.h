// What kgsparse-run learns of its input folder before any step runs: the
// counts that decide whether the trainer takes the batches, and the signs
// of a layout the import would read wrongly (the relation in another
// column, a header line), so that the run is refused at once, naming the
// option that fixes it, instead of failing or training nonsense later.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "run/pipeline_options.h"

namespace kgsparse {

// Distinct values of each column of the first training lines, in file
// order, and how many values each pair of columns shares.
struct ColumnSample {
  static constexpr long kLines = 100000;  // lines sampled
  long lines = 0;
  std::array<long, 3> distinct{0, 0, 0};
  long shared01 = 0, shared02 = 0, shared12 = 0;
};

// The column that the sample says holds the relations, 0 to 2, or -1 when
// it cannot tell. Heads and tails name the same entities, relations others:
// the column sharing no values with the two that share many is the
// relation; without shared entities, a column with a tenth of the middle
// one's distinct values.
int relation_column(const ColumnSample& sample);

// The first line of the training file and whether each of its three
// fields stands in any other line of any split (the first lines of the
// validation and test files, headers too if there is one, aside).
struct FirstLine {
  std::array<std::string, 3> fields;
  std::array<bool, 3> elsewhere{false, false, false};
  long lines = 0;  // training lines
};

// A first line none of whose fields stands anywhere else: a header.
bool looks_like_a_header(const FirstLine& first);

struct InputSurvey {
  long train_triples = 0;
  // Distinct entity names of every split, counted up to kEntityCap (then
  // entities_capped): the batch check needs no more.
  static constexpr long kEntityCap = 1L << 20;
  long entities = 0;
  bool entities_capped = false;
  ColumnSample columns;
  FirstLine first;
};

// Reads the input folder as the import will (its format, --order, --header
// and --spaces-to); throws Error naming the file and line of what the
// import would refuse.
InputSurvey survey_input(const PipelineOptions& o);

// Refuses a layout the import would read wrongly, unless the command line
// settled it (--order given; --header or --no-header given), and a given
// --batches the trainer would refuse; sets the batch count that fits when
// --batches was not given, and says so.
void check_input(const InputSurvey& survey, PipelineOptions& o,
                 const std::function<bool(const std::string&)>& given);

}  // namespace kgsparse
