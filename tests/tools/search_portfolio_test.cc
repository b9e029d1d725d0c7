// The recipes a search tries before its draws: the task's lists, a space file's recipe
// lines and their faults, and a recipe laid over the run's own settings.
#include <gtest/gtest.h>

#include <algorithm>

#include "run/search_portfolio.h"
#include "util/error.h"

using namespace kgsparse;

namespace {

bool in_space(const SearchSpace& space, const std::string& name) {
  return std::any_of(space.begin(), space.end(), [&](const SearchDimension& d) { return d.name == name; });
}

TEST(SearchPortfolio, TheTaskRecipesAreValidSettingsOfTheTaskSpaces) {
  for (Task task : {Task::link_prediction, Task::classification}) {
    const std::vector<SearchRecipe> recipes = default_search_recipes(task);
    ASSERT_FALSE(recipes.empty());
    const SearchSpace space = default_search_space(task);
    const TrialSettings own = settings_of(PipelineOptions{}, space);
    for (const SearchRecipe& recipe : recipes) {
      for (const auto& [name, value] : recipe) {
        EXPECT_EQ(setting_fault(name, value), "") << name;
        // A recipe's option outside the task's space would be dropped unseen.
        EXPECT_TRUE(in_space(space, name)) << name;
      }
      // Its line reads back to the same recipe.
      EXPECT_EQ(parse_search_recipes(search_recipe_text(recipe), "line", task), std::vector<SearchRecipe>{recipe});
    }
    // No two recipes make the same trial.
    for (std::size_t a = 0; a < recipes.size(); ++a)
      for (std::size_t b = a + 1; b < recipes.size(); ++b)
        EXPECT_NE(recipe_settings(own, recipes[a]), recipe_settings(own, recipes[b])) << a << " " << b;
  }
}

TEST(SearchPortfolio, ReadsRecipeLinesBesideTheSpaceAndNamesTheLineOfAFault) {
  const std::string text =
      "margin 2 4   # margins\nrecipe margin=7 rate=0.01  # two settings\n\n  recipe task\nrate 0.001 0.01\n";
  std::vector<SearchRecipe> expected{{{"margin", "7"}, {"rate", "0.01"}}};
  for (const SearchRecipe& r : default_search_recipes(Task::classification)) expected.push_back(r);
  EXPECT_EQ(parse_search_recipes(text, "s.txt", Task::classification), expected);
  // The space's own parser leaves the recipe lines alone.
  const SearchSpace space = parse_search_space(text, "s.txt");
  ASSERT_EQ(space.size(), 2u);
  EXPECT_EQ(space[1].name, "rate");
  // A file without recipe lines has no recipes.
  EXPECT_TRUE(parse_search_recipes("margin 2 4\n# recipe margin=7\n", "s.txt", Task::link_prediction).empty());

  struct Bad {
    const char* text;
    const char* said;
  };
  for (const Bad& b : {Bad{"margin 2\nrecipe\n", "s.txt:2: the recipe sets nothing"},
                       Bad{"recipe margin 7\n", "s.txt:1: margin: a recipe's setting is OPTION=VALUE"},
                       Bad{"recipe =7\n", "s.txt:1: =7: a recipe's setting is OPTION=VALUE"},
                       Bad{"recipe epochs=4\n", "s.txt:1: epochs is no option a search may set"},
                       Bad{"recipe margin=x\n", "s.txt:1: margin x: the value is not a whole number"},
                       Bad{"recipe margin=\n", "s.txt:1: margin : the value is not a whole number"},
                       Bad{"recipe margin=7 margin=8\n", "s.txt:1: margin stands in the recipe twice"},
                       Bad{"recipe task margin=7\n", "s.txt:1: recipe task stands alone on its line"}}) {
    try {
      parse_search_recipes(b.text, "s.txt", Task::link_prediction);
      ADD_FAILURE() << b.text;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(b.said), std::string::npos) << e.what();
    }
  }
}

TEST(SearchPortfolio, ARecipeChangesOnlyTheOptionsOfTheSpace) {
  const TrialSettings own{{"margin", "4"}, {"method", "bern"}, {"self-negatives", "0"}};
  struct Case {
    SearchRecipe recipe;
    TrialSettings made;
  };
  for (const Case& c : {Case{{{"margin", "7"}}, {{"margin", "7"}, {"method", "bern"}, {"self-negatives", "0"}}},
                        // The order of the space, not of the recipe; what the space lacks holds as the run has it.
                        Case{{{"self-negatives", "0.1"}, {"rate", "0.01"}, {"margin", "2"}},
                             {{"margin", "2"}, {"method", "bern"}, {"self-negatives", "0.1"}}},
                        Case{{{"rate", "0.01"}}, own}})
    EXPECT_EQ(recipe_settings(own, c.recipe), c.made) << search_recipe_text(c.recipe);
}

}  // namespace
