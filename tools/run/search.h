// kgsparse-run --search BUDGET: settings chosen on the validation split.
// Trials of settings drawn from a space (search_space.h) run side by side
// as runs of their own in OUTPUT/search/trial-NNN, by successive halving
// (search_halving.h); the winner, continued with the run's patience,
// becomes the run folder's model, evaluated on test once. Trial 0 is the
// run without a search; the next take the task's known-good recipes
// (search_portfolio.h); the others draw their settings by the search's
// own generator from the seed, so the same command chooses the same
// settings and ends with the same bytes on any thread count. A stopped
// search continues where it stopped, and a larger budget grows it: the
// trials done before are reused.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "run/pipeline.h"
#include "run/search_budget.h"

namespace kgsparse {

struct SearchRequest {
  SearchBudget budget;
  std::string space_file;          // empty: the task's space
  std::vector<std::string> words;  // the command line's words after the program
  // --search-hits10-within: the trials rank by the run's figure among those
  // whose validation Hits@10 is within this of the rung's best; NaN: off.
  double hits10_within = NAN;
};

// The value of --search-hits10-within from its text (empty: NaN, off);
// throws Error for a value that is no number from 0 to 1, or one given
// without --search.
double search_hits10_within(const std::string& text, bool searched);

// Runs the search, then the winner to the end; throws Error as the
// pipeline does.
void run_search(PipelineOptions o, const std::string& programs, const std::function<bool(const std::string&)>& given,
                const SearchRequest& request);

}  // namespace kgsparse
