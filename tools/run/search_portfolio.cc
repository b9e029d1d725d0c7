#include "run/search_portfolio.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "util/error.h"

namespace kgsparse {

namespace {

// A recipe line's word for the task's recipes.
constexpr const char* kTaskWord = "task";

// The known-good recipes, in the order the search tries them, each with
// the graph where it did well and its validation figure against the
// defaults' (bench/RESULTS.md, "The search's recipes"). A short list: each
// recipe costs every search of the task one trial.
const std::vector<SearchRecipe>& link_prediction_recipes() {
  static const std::vector<SearchRecipe> recipes = {
      // UMLS: MRR 0.959 against 0.817; WN18: 0.895 against 0.512.
      {{"self-negatives", "0.1"}, {"init-symmetric", "0.1"}},
      // WN18: MRR 0.907 and Hits@10 0.946 against 0.512 and 0.948; UMLS 0.955.
      {{"self-negatives", "0.02"}, {"init-symmetric", "0.1"}},
      // WN18: mean rank with Hits@10 (test mean rank 192, Hits@10 0.941).
      {{"margin", "7"}, {"init-margin", "7"}, {"init-negatives", "5"}},
      // A family tree of 104 people: MRR 0.829 against 0.741.
      {{"self-negatives", "0.2"}},
      // 14 countries of 55 relations: MRR 0.535 against 0.280.
      {{"self-negatives", "0.3"}, {"init-symmetric", "0.1"}},
      // 14 countries of 55 relations driven by blocs, trade and tension:
      // MRR 0.757 against 0.428 (0.739 the row above), 0.741 on a second
      // seed (0.727), 0.544 on the 14 countries above (0.535).
      {{"size", "200"},
       {"method", "unif"},
       {"rate", "0.0003"},
       {"init-margin", "6"},
       {"self-negatives", "0.3"},
       {"init-symmetric", "0.1"}},
      // FB15k-237: the nearest of 10 corruptions in the pre-training, the
      // trainer's margin 2 (bench/recipe_study.sh; bench/RESULTS.md, "Hard
      // negatives in the pre-training"): validation MRR 0.3029 against
      // 0.2946, Hits@10 0.4873 against 0.4763.
      {{"init-hard-negatives", "10"}, {"margin", "2"}},
  };
  return recipes;
}

const std::vector<SearchRecipe>& classification_recipes() {
  static const std::vector<SearchRecipe> recipes = {
      // A WordNet classification benchmark: accuracy 0.867 against 0.864.
      {{"margin", "4"}, {"method", "bern"}},
      // WordNet without inverse relations as a classification set, its
      // validation holding triples whose reverse is in training: accuracy
      // 0.923 against 0.919 (0.919 the row above); on the bundled example
      // 0.971 against 0.974.
      {{"size", "50"}, {"margin", "4"}, {"init-margin", "6"}, {"init-rate", "0.003"}, {"init-epochs", "500"},
       {"init-negatives", "5"}},
  };
  return recipes;
}

SearchRecipe recipe_of_words(std::istringstream& words, const std::string& where) {
  SearchRecipe recipe;
  for (std::string word; words >> word;) {
    const std::size_t equals = word.find('=');
    if (equals == std::string::npos || equals == 0)
      throw Error(where + word + ": a recipe's setting is OPTION=VALUE (margin=7)");
    const std::string name = word.substr(0, equals), value = word.substr(equals + 1);
    if (const std::string fault = setting_fault(name, value); !fault.empty()) throw Error(where + fault);
    for (const auto& [seen, v] : recipe)
      if (seen == name) throw Error(where + name + " stands in the recipe twice");
    recipe.push_back({name, value});
  }
  if (recipe.empty()) throw Error(where + "the recipe sets nothing (recipe OPTION=VALUE ... or recipe task)");
  return recipe;
}

}  // namespace

std::vector<SearchRecipe> default_search_recipes(Task task) {
  return task == Task::classification ? classification_recipes() : link_prediction_recipes();
}

std::vector<SearchRecipe> parse_search_recipes(const std::string& text, const std::string& origin, Task task) {
  std::vector<SearchRecipe> recipes;
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    std::istringstream words(line.substr(0, line.find('#')));
    std::string first;
    if (!(words >> first) || first != "recipe") continue;
    const std::string where = origin + ":" + std::to_string(number) + ": ";
    const std::streampos rest = words.tellg();
    std::string word;
    if (words >> word && word == kTaskWord) {
      if (words >> word) throw Error(where + "recipe task stands alone on its line");
      for (const SearchRecipe& r : default_search_recipes(task)) recipes.push_back(r);
      continue;
    }
    words.clear();
    words.seekg(rest);
    recipes.push_back(recipe_of_words(words, where));
  }
  return recipes;
}

std::vector<SearchRecipe> read_search_recipes(const std::string& path, Task task) {
  std::ifstream in(path);
  if (!in) throw Error(path + ": cannot open the search space");
  std::ostringstream text;
  text << in.rdbuf();
  return parse_search_recipes(text.str(), path, task);
}

TrialSettings recipe_settings(const TrialSettings& base, const SearchRecipe& recipe) {
  TrialSettings settings = base;
  for (auto& [name, value] : settings)
    for (const auto& [recipe_name, recipe_value] : recipe)
      if (recipe_name == name) value = recipe_value;
  return settings;
}

std::string search_recipe_text(const SearchRecipe& recipe) {
  std::string text = "recipe";
  for (const auto& [name, value] : recipe) text += " " + name + "=" + value;
  return text;
}

}  // namespace kgsparse
