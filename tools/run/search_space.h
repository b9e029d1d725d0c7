// The settings a search draws from: per option of kgsparse-run, the values
// a trial may take. A space per task stands below (default_search_space);
// --search-space FILE gives another, in this text format:
//
//   # comments run from # to the end of the line; blank lines are skipped
//   margin 2 4 6 8
//   rate 0.0003 0.001 0.003
//   method unif bern
//
// one option a line, named as on the command line without its dashes,
// then the values to draw from, each once. The options that may stand in a
// space are those of search_option_names(); a value is checked as the
// command line checks it. Lines that begin with "recipe" are the file's
// recipes (search_portfolio.h), which this parser leaves alone.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "run/pipeline.h"

namespace kgsparse {

struct SearchDimension {
  std::string name;                 // "margin"
  std::vector<std::string> values;  // as given, each a valid value of the option
};
using SearchSpace = std::vector<SearchDimension>;

// A trial's settings: option and value, in the order of the space.
using TrialSettings = std::vector<std::pair<std::string, std::string>>;

// The options a space may name.
std::vector<std::string> search_option_names();

// What is wrong with value as the setting of option name ("margin x: the
// value is not ..."); empty when it is an option a space may name and a
// value the command line takes.
std::string setting_fault(const std::string& name, const std::string& value);

// The space of the task: the values that proved worth trying on the
// benchmarks of each kind.
SearchSpace default_search_space(Task task);

// The space of a partitioned search (--partitions): a partitioned trainer
// draws no own-entity negatives and starts its matrices as the identity, so
// self-negatives and init-symmetric keep only their value 0, and go when
// they held no other. A space file (origin) that names another value is
// refused; the task's space (origin empty) loses it.
SearchSpace partitioned_search_space(SearchSpace space, const std::string& origin);

// Parses the text format; throws Error naming origin and line.
SearchSpace parse_search_space(const std::string& text, const std::string& origin);
SearchSpace read_search_space(const std::string& path);

// The space as the text format writes it.
std::string search_space_text(const SearchSpace& space);

// The value an option has in o, as text ("4", "bern", "0.001").
std::string setting_of(const PipelineOptions& o, const std::string& name);

// Sets an option of o from its text, which must be valid.
void apply_setting(PipelineOptions& o, const std::string& name, const std::string& value);

// The settings of o for the options of the space.
TrialSettings settings_of(const PipelineOptions& o, const SearchSpace& space);

// One value of every dimension, drawn by the search's own generator from
// seed, trial and attempt alone: a trial's settings do not depend on how
// many came before it or in what order they ran.
TrialSettings draw_settings(const SearchSpace& space, unsigned seed, int trial, int attempt);

}  // namespace kgsparse
