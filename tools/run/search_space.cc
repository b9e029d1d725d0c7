/*
 * Keeps one table of the options a search may set, each row with its check, its reader and its
 * writer, and sends the reading, checking and setting of options through it. A space comes from
 * the task's built-in lists or from parsed text, and may then be narrowed for a partitioned run.
 * draw_settings picks one value of each dimension by hashing seed, trial and attempt, with no
 * generator state kept between calls. Values travel as text; a space file's are checked while it
 * is parsed, and apply_setting does not check them again.
 */
#include "run/search_space.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>

#include "util/error.h"
#include "util/number_text.h"

namespace kgsparse {

namespace {

// An option a space may name: how its text is checked, read from the
// options and written into them.
struct SearchOption {
  const char* name;
  std::function<bool(const std::string&)> valid;
  const char* expected;  // what a valid value is, for the refusal
  std::function<std::string(const PipelineOptions&)> get;
  std::function<void(PipelineOptions&, const std::string&)> set;
};

// The bounds are copied into the returned check, since it outlives this call. The parsed number is
// thrown away: only whether it parses within the bounds counts.
std::function<bool(const std::string&)> whole(long long min, long long max) {
  return [=](const std::string& text) {
    long long v = 0;
    return parse_whole(text, min, max, v);
  };
}

// above_min shuts out the lower bound itself: a rate of 0 fails, while a theta-min of 0 passes.
// NaN fails either comparison, so it is refused too.
std::function<bool(const std::string&)> real(double min, double max, bool above_min) {
  return [=](const std::string& text) {
    double v = 0;
    return parse_real(text, v) && (above_min ? v > min : v >= min) && v <= max;
  };
}

std::function<bool(const std::string&)> one_of(std::vector<std::string> choices) {
  return [=](const std::string& text) { return std::find(choices.begin(), choices.end(), text) != choices.end(); };
}

// std::stoi throws on text that is no int, so the value must have passed its check first. The
// largest maximum in the table, 1000000000, fits a 32-bit int.
int whole_of(const std::string& text) { return std::stoi(text); }
double real_of(const std::string& text) {
  double v = 0;
  parse_real(text, v);
  return v;
}

// #MIN and #MAX put the bounds into the refusal just as the table writes them, so its words and
// the check cannot drift apart.
#define KGSPARSE_WHOLE(NAME, FIELD, MIN, MAX)                                                   \
  SearchOption {                                                                                \
    NAME, whole(MIN, MAX), "a whole number from " #MIN " to " #MAX,                             \
        [](const PipelineOptions& o) { return std::to_string(o.FIELD); },                       \
        [](PipelineOptions& o, const std::string& v) { o.FIELD = whole_of(v); }                 \
  }
// Here the refusal's words are passed in apart from the bounds, so a change of MIN, MAX or ABOVE
// needs a change of EXPECTED too.
#define KGSPARSE_REAL(NAME, FIELD, MIN, MAX, ABOVE, EXPECTED)                                    \
  SearchOption {                                                                                \
    NAME, real(MIN, MAX, ABOVE), EXPECTED,                                                      \
        [](const PipelineOptions& o) { return format_double(o.FIELD); },                         \
        [](PipelineOptions& o, const std::string& v) { o.FIELD = real_of(v); }                   \
  }
#define KGSPARSE_CHOICE(NAME, FIELD, EXPECTED, ...)                                             \
  SearchOption {                                                                                \
    NAME, one_of({__VA_ARGS__}), EXPECTED, [](const PipelineOptions& o) { return o.FIELD; },     \
        [](PipelineOptions& o, const std::string& v) { o.FIELD = v; }                            \
  }

const std::vector<SearchOption>& search_options() {
  // Built at the first call and not changed afterwards, so the pointers and references that
  // find_option and option_named hand out stay good while the program runs. The entry for method
  // is written out because its field holds a number: 0 reads as unif, anything else as bern.
  static const std::vector<SearchOption> options = {
      KGSPARSE_WHOLE("size", size, 1, 46340),
      KGSPARSE_WHOLE("margin", margin, 0, 1000000),
      KGSPARSE_REAL("rate", rate, 0.0, 1e300, true, "a number above 0"),
      SearchOption{"method", one_of({"unif", "bern"}), "unif or bern",
                   [](const PipelineOptions& o) { return std::string(o.method == 0 ? "unif" : "bern"); },
                   [](PipelineOptions& o, const std::string& v) { o.method = v == "bern" ? 1 : 0; }},
      KGSPARSE_WHOLE("batches", batches, 1, 1000000000),
      KGSPARSE_REAL("self-negatives", self_negatives, 0.0, 1.0, false, "a number from 0 to 1"),
      KGSPARSE_REAL("theta-min", theta_min, 0.0, 1.0, false, "a number from 0 to 1"),
      KGSPARSE_CHOICE("kind", kind, "structured or unstructured", "structured", "unstructured"),
      KGSPARSE_WHOLE("init-epochs", init_epochs, 0, 100000000),
      KGSPARSE_REAL("init-rate", init_rate, 0.0, 1.0, false, "a number from 0 to 1"),
      KGSPARSE_REAL("init-margin", init_margin, 0.0, 1e6, false, "a number from 0 to 1000000"),
      KGSPARSE_CHOICE("init-method", init_method, "bern or unif", "bern", "unif"),
      KGSPARSE_CHOICE("init-distance", init_distance, "l1 or l2", "l1", "l2"),
      KGSPARSE_CHOICE("init-norm", init_norm, "ball or sphere", "ball", "sphere"),
      KGSPARSE_WHOLE("init-negatives", init_negatives, 1, 1000),
      KGSPARSE_CHOICE("init-optimizer", init_optimizer, "sgd or adagrad", "sgd", "adagrad"),
      KGSPARSE_REAL("init-symmetric", init_symmetric, 0.0, 1.0, false, "a number from 0 to 1"),
      KGSPARSE_WHOLE("init-hard-negatives", init_hard_negatives, 1, 1000),
  };
  return options;
}

#undef KGSPARSE_WHOLE
#undef KGSPARSE_REAL
#undef KGSPARSE_CHOICE

const SearchOption* find_option(const std::string& name) {
  for (const SearchOption& option : search_options())
    if (name == option.name) return &option;
  return nullptr;
}

std::string no_option(const std::string& name) {
  std::string names;
  for (const SearchOption& option : search_options()) names += (names.empty() ? "" : ", ") + std::string(option.name);
  return name + " is no option a search may set (" + names + ")";
}

// The word that begins a recipe's line in a space file.
constexpr const char* kRecipeWord = "recipe";

const SearchOption& option_named(const std::string& name) {
  const SearchOption* option = find_option(name);
  if (option == nullptr) throw Error("no option " + name + " in a search space");
  return *option;
}

// splitmix64, the search's own generator: nothing of it touches the C
// library's, which the trainer alone draws from.
std::uint64_t mix(std::uint64_t z) {
  // Without this addition 0 would map to 0, as the shifts, xors and products below all keep it
  // there. The unsigned products wrap at 2^64, which the mixing relies on.
  z += 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

}  // namespace

std::vector<std::string> search_option_names() {
  std::vector<std::string> names;
  for (const SearchOption& option : search_options()) names.push_back(option.name);
  return names;
}

// Returns the fault rather than throwing it, so that the parser can put file and line before it. A
// margin of -1 gives "margin -1: the value is not a whole number from 0 to 1000000".
std::string setting_fault(const std::string& name, const std::string& value) {
  const SearchOption* option = find_option(name);
  if (option == nullptr) return no_option(name);
  if (!option->valid(value)) return name + " " + value + ": the value is not " + option->expected;
  return "";
}

// These lists do not pass through setting_fault here, so each value written must be one its option
// takes. An option left out is not drawn, while a list of one value still takes its turn in the
// draw.
SearchSpace default_search_space(Task task) {
  if (task == Task::classification)
    return {{"size", {"20", "50", "100"}},
            {"margin", {"2", "3", "4", "5", "6"}},
            {"method", {"unif", "bern"}},
            {"rate", {"0.0003", "0.001", "0.003"}},
            {"batches", {"50", "100", "200"}},
            {"init-margin", {"2", "4", "6"}},
            {"init-rate", {"0.003", "0.01", "0.03"}},
            {"init-epochs", {"500", "1000", "2000"}},
            {"init-negatives", {"1", "5"}}};
  // Own-entity negatives of 0.3 and reflections from a share of 0.1 were
  // the best on small dense graphs; size 50 and the trainer's rate 0.01,
  // poor on WN18 and UMLS, won on a graph of 14 entities (docs/search.md).
  // The drawn trials keep the pre-training's hard negatives at 1, the
  // plain sampler, and a recipe takes them further: above 1 the
  // pre-training runs on one thread and each candidate costs a distance.
  return {{"size", {"50", "100", "200"}},
          {"margin", {"2", "3", "4", "6", "8", "10"}},
          {"method", {"unif", "bern"}},
          {"rate", {"0.0003", "0.001", "0.003", "0.01"}},
          {"batches", {"50", "100", "200"}},
          {"init-margin", {"2", "4", "6", "8", "10"}},
          {"init-rate", {"0.03", "0.1", "0.3"}},
          {"init-epochs", {"100", "200", "400"}},
          {"init-negatives", {"1", "5", "10"}},
          {"init-norm", {"ball", "sphere"}},
          {"self-negatives", {"0", "0.05", "0.1", "0.2", "0.3"}},
          {"init-symmetric", {"0", "0.1", "0.5"}},
          {"init-hard-negatives", {"1"}}};
}

// Works on its own copy of the space. With origin empty, self-negatives of 0, 0.05 and 0.1 shrink
// to 0 alone; with a file's name as origin, 0.05 throws.
SearchSpace partitioned_search_space(SearchSpace space, const std::string& origin) {
  // What the partitioned trainer does not take: own-entity negatives, and
  // the pre-training's start matrices.
  const std::pair<const char*, const char*> held[] = {
      {"self-negatives", "draws no own-entity negatives"},
      {"init-symmetric", "starts its matrices as the identity"},
  };
  for (const auto& [held_name, why] : held) {
    const std::string name = held_name;
    const auto d = std::find_if(space.begin(), space.end(), [&](const SearchDimension& x) { return x.name == name; });
    if (d == space.end()) continue;
    std::vector<std::string> none;
    for (const std::string& v : d->values) {
      // Compared as a number, so 0 and 0.0 both stay, each as it was written.
      if (real_of(v) == 0)
        none.push_back(v);
      else if (!origin.empty())
        throw Error(origin + ": " + name + " " + v + ": a partitioned run (--partitions) " + why);
    }
    d->values = none;
    // An empty list must not stay, since draw_settings takes a remainder by its length. erase
    // makes d invalid, so nothing may use it after this.
    if (none.empty()) space.erase(d);
  }
  return space;
}

SearchSpace parse_search_space(const std::string& text, const std::string& origin) {
  SearchSpace space;
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    // Counted before any line is skipped, so that a refusal names the line an editor shows.
    ++number;
    const std::string where = origin + ":" + std::to_string(number) + ": ";
    std::istringstream words(line.substr(0, line.find('#')));
    SearchDimension dimension;
    // A recipe line is passed over before the lookup, which would refuse it as an unknown option.
    if (!(words >> dimension.name) || dimension.name == kRecipeWord) continue;
    const SearchOption* option = find_option(dimension.name);
    if (option == nullptr) throw Error(where + no_option(dimension.name));
    for (const SearchDimension& d : space)
      if (d.name == dimension.name) throw Error(where + dimension.name + " stands in the space twice");
    for (std::string value; words >> value;) {
      if (const std::string fault = setting_fault(dimension.name, value); !fault.empty()) throw Error(where + fault);
      // A value listed twice would be drawn twice as often. The texts are compared, not the
      // numbers.
      if (std::find(dimension.values.begin(), dimension.values.end(), value) != dimension.values.end())
        throw Error(where + dimension.name + " " + value + ": the value stands twice");
      dimension.values.push_back(value);
    }
    if (dimension.values.empty()) throw Error(where + dimension.name + " has no values to draw from");
    space.push_back(dimension);
  }
  // A file that holds nothing but comments and recipes ends here too.
  if (space.empty()) throw Error(origin + ": the search space names no option");
  return space;
}

SearchSpace read_search_space(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw Error(path + ": cannot open the search space");
  std::ostringstream text;
  text << in.rdbuf();
  return parse_search_space(text.str(), path);
}

// A valid space written by this reads back through parse_search_space as the same space.
std::string search_space_text(const SearchSpace& space) {
  std::string text;
  for (const SearchDimension& d : space) {
    text += d.name;
    for (const std::string& v : d.values) text += " " + v;
    text += "\n";
  }
  return text;
}

std::string setting_of(const PipelineOptions& o, const std::string& name) { return option_named(name).get(o); }

// The value must have passed setting_fault: for a margin of x, std::stoi would throw its own
// exception rather than Error, and any method but bern would be set as unif.
void apply_setting(PipelineOptions& o, const std::string& name, const std::string& value) {
  option_named(name).set(o, value);
}

TrialSettings settings_of(const PipelineOptions& o, const SearchSpace& space) {
  TrialSettings settings;
  for (const SearchDimension& d : space) settings.push_back({d.name, setting_of(o, d.name)});
  return settings;
}

TrialSettings draw_settings(const SearchSpace& space, unsigned seed, int trial, int attempt) {
  // Each number is mixed before the next goes in. A plain xor of the three would start trial 1,
  // attempt 2 just like trial 2, attempt 1, since 1 xor 2 equals 2 xor 1.
  std::uint64_t state = mix(mix(mix(seed) ^ static_cast<std::uint64_t>(trial)) ^ static_cast<std::uint64_t>(attempt));
  TrialSettings settings;
  // The state moves on once per dimension, so adding, removing or reordering one changes the draws
  // after it. A remainder of 3 over the margins 2, 3, 4, 6, 8, 10 picks 6.
  for (const SearchDimension& d : space) {
    state = mix(state);
    // The bias of a modulo of 2^64 by a count of a few values is nothing.
    settings.push_back({d.name, d.values[state % d.values.size()]});
  }
  return settings;
}

}  // namespace kgsparse
