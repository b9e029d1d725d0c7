/*
 * Keeps one table of options, each with closures that write and show its variable, and draws the
 * help, both ways of parsing and the settings line from it. Adding an option reads its default at
 * once and keeps a pointer, so the variable must be initialised before and must outlive the
 * parser's use. Parsing normalises the words, finds each option in the table, passes its text to
 * set and marks it given. Those marks then serve the check for required options and the later
 * queries, so require comes before parsing and the queries after it.
 */
#include "util/option_parser.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "util/edit_distance.h"
#include "util/error.h"
#include "util/number_text.h"
#include "util/version.h"

namespace kgsparse {

namespace {

constexpr std::size_t kHelpColumn = 25;
constexpr std::size_t kLineWidth = 79;

// text broken at blanks into lines that end by kLineWidth, the first after
// left (padded to kHelpColumn), the others indented to it; tail stays whole.
std::string help_lines(const std::string& left, const std::string& text, const std::string& tail = "") {
  std::vector<std::string> words;
  // Runs of blanks count as one, since empty pieces are skipped.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  if (!tail.empty()) words.push_back(tail);
  std::string out = "  " + left;
  // A left part of 23 characters or more fills the column with its indent and gets one blank;
  // "--help" takes 2 + 6 columns and gets 17.
  out.append(out.size() < kHelpColumn ? kHelpColumn - out.size() : 1, ' ');
  std::size_t column = out.size();
  for (std::size_t w = 0; w < words.size(); ++w) {
    // The 1 is the blank before the word. At column 70 a word of 8 letters ends at 79 and stays,
    // one of 9 goes to the next line. Words are never split, so an overlong one overruns the line.
    if (w > 0 && column + 1 + words[w].size() > kLineWidth) {
      out.append("\n").append(kHelpColumn, ' ');
      column = kHelpColumn;
    } else if (w > 0) {
      out += ' ';
      ++column;
    }
    out += words[w];
    column += words[w].size();
  }
  return out + "\n";
}

}  // namespace

OptionParser::OptionParser(std::string program, std::string summary, std::string dashes)
    : program_(std::move(program)), summary_(std::move(summary)), dashes_(std::move(dashes)) {}

void OptionParser::add_value(const std::string& name, const std::string& value_name, const std::string& help,
                             const std::string& default_text, std::function<void(const std::string&)> set) {
  // show returns an empty text because the parser cannot know what set stored; settings therefore
  // leaves such an option out even when it was given.
  options_.push_back({name, value_name, help, default_text, std::move(set), [] { return std::string(); }});
}

void OptionParser::add(const std::string& name, const std::string& help, std::string* value) {
  // An empty default reads "none" in the help only; show returns the empty text itself.
  options_.push_back({name, "VALUE", help, value->empty() ? "none" : *value,
                      [value](const std::string& text) { *value = text; }, [value] { return *value; }});
}

void OptionParser::add(const std::string& name, const std::string& help, int* value, int min, int max) {
  options_.push_back({name, "VALUE", help, std::to_string(*value),
                      [name, value, min, max](const std::string& text) {
                        long long v = 0;
                        // The bounds are ints, so the cast after this check cannot change the
                        // number; a refused text leaves the variable as it was.
                        if (!parse_whole(text, min, max, v))
                          throw Error(name + ": '" + text + "' is not a whole number from " + std::to_string(min) +
                                      " to " + std::to_string(max));
                        *value = static_cast<int>(v);
                      },
                      [value] { return std::to_string(*value); }});
}

void OptionParser::add(const std::string& name, const std::string& help, unsigned* value) {
  options_.push_back({name, "VALUE", help, std::to_string(*value),
                      [name, value](const std::string& text) {
                        long long v = 0;
                        if (!parse_whole(text, 0, 4294967295LL, v))
                          throw Error(name + ": '" + text + "' is not a whole number from 0 to 4294967295");
                        *value = static_cast<unsigned>(v);
                      },
                      [value] { return std::to_string(*value); }});
}

void OptionParser::add(const std::string& name, const std::string& help, double* value, double min, double max) {
  options_.push_back({name, "VALUE", help, format_double(*value),
                      [name, value, min, max](const std::string& text) {
                        double v = 0;
                        if (!parse_real(text, v) || !(v >= min && v <= max))
                          throw Error(name + ": '" + text + "' is not a number from " + format_double(min) + " to " +
                                      format_double(max));
                        *value = v;
                      },
                      [value] { return format_double(*value); }});
}

void OptionParser::add_flag(const std::string& name, const std::string& help, bool* value) {
  // The empty value_name is what makes this entry a flag. Its set ignores the text and can only
  // turn the variable on.
  options_.push_back({name, "", help, *value ? "on" : "off", [value](const std::string&) { *value = true; },
                      [value] { return std::string(*value ? "on" : "off"); }});
}

void OptionParser::add_choice(const std::string& name, const std::string& help, std::string* value,
                              const std::vector<std::string>& choices) {
  std::string list;
  for (const auto& c : choices) list.append(list.empty() ? "" : ", ").append(c);
  // The closure holds its own copies of choices and list, so the caller's vector need not last
  // until parsing. The match is exact, case included.
  options_.push_back({name, "VALUE", help + " (" + list + ")", *value,
                      [name, value, choices, list](const std::string& text) {
                        for (const auto& c : choices)
                          if (c == text) {
                            *value = text;
                            return;
                          }
                        throw Error(name + ": '" + text + "' is not one of " + list);
                      },
                      [value] { return *value; }});
}

void OptionParser::require(const std::string& name) {
  // A name not in the table is ignored, so the option has to be added first.
  if (Option* o = find_option(name)) o->required = true;
}

void OptionParser::set_notes(std::string notes) { notes_ = std::move(notes); }

void OptionParser::set_stray_word_hint(std::string hint) { stray_word_hint_ = std::move(hint); }

std::string OptionParser::usage() const {
  std::string text = "usage: " + program_ + " [options]\n" + summary_ + "\n\n";
  for (const Option& o : options_) {
    const std::string left = o.flag() ? o.name : o.name + " " + o.value_name;
    // The default is passed as the tail so that blanks inside it do not break it over two lines.
    text += help_lines(left, o.help, o.required ? "(required)" : "(default: " + o.default_text + ")");
  }
  text += help_lines(dashes_ + "help", "print this help and exit");
  text += help_lines(dashes_ + "version", "print the version and exit");
  if (!notes_.empty()) text += "\n" + notes_;
  return text;
}

// The pointer goes into options_ and holds only until the next add, which may move the table. Of
// two options with the same name the first is found.
OptionParser::Option* OptionParser::find_option(const std::string& name) {
  for (Option& o : options_)
    if (o.name == name) return &o;
  return nullptr;
}

std::pair<std::string, std::size_t> OptionParser::nearest_option(const std::string& arg) const {
  std::vector<std::string> names;
  for (const Option& o : options_) names.push_back(o.name);
  names.push_back(dashes_ + "help");
  names.push_back(dashes_ + "version");
  // The help and version words make front valid even with an empty table. On a tie the earlier
  // name stays, as only a smaller distance replaces it.
  std::string nearest = names.front();
  std::size_t best = edit_distance(arg, nearest);
  for (const std::string& n : names)
    if (const std::size_t d = edit_distance(arg, n); d < best) best = d, nearest = n;
  return {nearest, best};
}

std::vector<std::string> OptionParser::words_of(int argc, char** argv) const {
  std::vector<std::string> words;
  for (int a = 1; a < argc; ++a) {
    std::string w = argv[a];
    // With one-dash names "--method" becomes "-method" if the table has it, and "--help" becomes
    // "-help". An unknown word keeps both dashes, so the error quotes it as typed.
    if (dashes_ == "-" && w.rfind("--", 0) == 0) {
      const std::string one = w.substr(1);
      bool known = one == "-help" || one == "-version";
      for (const Option& o : options_) known = known || o.name == one;
      if (known) w = one;
    }
    words.push_back(w);
  }
  return words;
}

void OptionParser::parse(int argc, char** argv) { parse_arguments(argc, argv, nullptr); }

void OptionParser::parse(int argc, char** argv, std::vector<std::string>& positionals) {
  parse_arguments(argc, argv, &positionals);
}

void OptionParser::parse_arguments(int argc, char** argv, std::vector<std::string>* positionals) {
  const std::vector<std::string> words = words_of(argc, argv);
  for (std::size_t a = 0; a < words.size(); ++a) {
    // Without positionals a plain word falls through to the unknown-option error. An empty word
    // has the null character at index 0 and so counts as positional.
    if (positionals != nullptr && (words[a][0] != '-' || words[a] == "-")) {
      positionals->push_back(words[a]);
      continue;
    }
    std::string arg = words[a];
    // "--name=value" is "--name value".
    std::string inline_value;
    bool has_inline = false;
    // The split is at the first '=', so "--name=a=b" gives the value "a=b". has_inline tells
    // "--name=", an empty value, from "--name", whose value is the next word.
    if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
      inline_value = arg.substr(arg.find('=') + 1);
      arg = arg.substr(0, arg.find('='));
      has_inline = true;
    }
    // Words are handled as they come: a bad option before help throws first, while one after it is
    // never looked at.
    if (is_help(arg)) {
      std::fputs(usage().c_str(), stdout);
      std::exit(0);
    }
    if (is_version(arg)) {
      std::printf("%s %s\n", program_.c_str(), kKgsparseVersion);
      std::exit(0);
    }
    Option* found = find_option(arg);
    if (found == nullptr)
      throw Error(arg + ": unknown option; did you mean " + nearest_option(arg).first + "? (see " + dashes_ +
                  "help)");
    found->given = true;
    if (found->flag()) {
      if (has_inline) throw Error(arg + ": takes no value");
      found->set("");
      continue;
    }
    if (has_inline) {
      found->set(inline_value);
      continue;
    }
    if (a + 1 >= words.size()) throw Error(arg + ": missing value");
    // The next word is taken whatever it looks like, and ++a keeps the loop from reading it again
    // as an option.
    found->set(words[++a]);
  }
  // This waits for the end of the loop, since a required option may stand anywhere.
  for (const Option& o : options_)
    if (o.required && !o.given) throw Error(o.name + " is required (see " + dashes_ + "help)");
}

// Works in two passes: the first only checks that each word is an option or an option's value, the
// second uses find to locate the values and sets the variables. A stray word is thus refused
// before any variable has changed.
bool OptionParser::parse_in_order(int argc, char** argv, Finder find) {
  std::vector<std::string> words = words_of(argc, argv);
  // Help anywhere comes first, then the version.
  if (std::any_of(words.begin(), words.end(), [&](const std::string& w) { return is_help(w); })) {
    std::fputs(usage().c_str(), stdout);
    return false;
  }
  if (std::any_of(words.begin(), words.end(), [&](const std::string& w) { return is_version(w); })) {
    std::printf("%s %s\n", program_.c_str(), kKgsparseVersion);
    return false;
  }
  for (std::size_t a = 0; a < words.size(); ++a) {
    if (const Option* o = find_option(words[a])) {
      if (!o->flag()) ++a;  // its value may look like an option ("-method -3")
      continue;
    }
    const std::string& arg = words[a];
    const bool option_like = arg[0] == '-';
    // A word without dashes is measured with them added, so "method" is at distance 0 from
    // "-method" and gets that suggestion. With a hint set, a word more than 2 edits away gets the
    // hint instead.
    const auto [nearest, distance] = nearest_option(option_like ? arg : dashes_ + arg);
    const std::string see = "(see " + dashes_ + "help)";
    if (option_like) throw Error(arg + ": unknown option; did you mean " + nearest + "? " + see);
    // A word that is no option's value names nothing that is done.
    if (distance <= 2 || stray_word_hint_.empty())
      throw Error(arg + ": not an option; did you mean " + nearest + "? " + see);
    throw Error(arg + ": not an option: " + stray_word_hint_);
  }
  // find counts positions from 1, so the program's name goes back in at 0.
  words.insert(words.begin(), argv[0]);
  std::vector<char*> args;
  // args points into the strings of words, so words must not be changed from here on. The closing
  // null mirrors argv.
  for (std::string& w : words) args.push_back(w.data());
  args.push_back(nullptr);
  const int count = static_cast<int>(words.size());
  for (Option& o : options_) {
    if (o.flag()) {
      o.given = std::find(words.begin() + 1, words.end(), o.name) != words.end();
      if (o.given) o.set("");
      continue;
    }
    // Values are set in table order, so of two bad ones the error names the option added first. An
    // option that is not found keeps its default.
    const int i = find(o.name.c_str(), count, args.data());
    if (i <= 0) continue;
    o.given = true;
    o.set(args[i + 1]);
  }
  for (const Option& o : options_)
    if (o.required && !o.given) throw Error(o.name + " is required (see " + dashes_ + "help)");
  return true;
}

std::string OptionParser::settings(const std::vector<std::string>& untold) const {
  std::string text;
  for (const Option& o : options_) {
    if (!o.given && std::find(untold.begin(), untold.end(), o.name) != untold.end()) continue;
    const std::string value = o.show();
    // A flag shows as its name and "on" or "off"; an option with an empty value is dropped, as its
    // name alone would read as if the next name were its value.
    if (!value.empty()) text.append(text.empty() ? "" : " ").append(o.name).append(" ").append(value);
  }
  return text;
}

// A name that was never added counts as not given.
bool OptionParser::given(const std::string& name) const {
  for (const Option& o : options_)
    if (o.name == name) return o.given;
  return false;
}

}  // namespace kgsparse
