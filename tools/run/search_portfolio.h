// The recipes a search tries first: after trial 0, the run's own settings,
// come settings that did well on graphs of some shape, a short fixed list
// per task (default_search_recipes), and only then the draws from the
// space. A recipe sets a few options and leaves the rest at the run's own
// values; of an option the search does not search (one the command line
// gives, or one not in the space) the run's value holds.
//
// A space file names recipes of its own, in lines of this form:
//
//   recipe margin=7 init-margin=7 init-negatives=5
//   recipe task     # the task's recipes, in this place
//
// A file without recipe lines has none: its search is trial 0, then draws.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "run/search_space.h"
#include "run/task_rule.h"

namespace kgsparse {

// Options and values, each a valid value of its option.
using SearchRecipe = std::vector<std::pair<std::string, std::string>>;

// The task's recipes, in the order the search tries them.
std::vector<SearchRecipe> default_search_recipes(Task task);

// The recipe lines of a space file's text, "recipe task" standing for the
// task's; throws Error naming origin and line.
std::vector<SearchRecipe> parse_search_recipes(const std::string& text, const std::string& origin, Task task);
std::vector<SearchRecipe> read_search_recipes(const std::string& path, Task task);

// The settings base (the run's own, over the space) with the recipe's
// values for those of its options that the space holds.
TrialSettings recipe_settings(const TrialSettings& base, const SearchRecipe& recipe);

// A recipe's line of the space file: "recipe margin=7 init-margin=7".
std::string search_recipe_text(const SearchRecipe& recipe);

}  // namespace kgsparse
