/*
 * Parses a tool's command line straight into variables that the tool owns. Each add call stores
 * two closures over a pointer to the variable: one checks and stores an argument's text, the other
 * shows the current value. Parsing, the help text and the settings line all work from this one
 * list of options. The variables must hold their defaults when they are added, and must stay alive
 * as long as the parser is used.
 */
#include "common/options.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "util/edit_distance.h"
#include "util/error.h"
#include "util/number_text.h"
#include "util/version.h"

namespace kgsparse {

OptionParser::OptionParser(std::string program, std::string summary)
    : program_(std::move(program)), summary_(std::move(summary)) {}

void OptionParser::add(const std::string& name, const std::string& help, std::string* value) {
  // An empty default reads "none" in the help only; the variable itself stays empty, and
  // settings() then leaves the option out.
  options_.push_back({name, help, value->empty() ? "none" : *value, false,
                      [value](const std::string& text) { *value = text; }, [value] { return *value; }});
}

void OptionParser::add(const std::string& name, const std::string& help, int* value, int min, int max) {
  options_.push_back({name, help, std::to_string(*value), false,
                      [name, value, min, max](const std::string& text) {
                        long long v = 0;
                        // The range is checked on a long long, so a number too large for int is
                        // refused before the cast could change it.
                        if (!parse_whole(text, min, max, v))
                          throw Error(name + ": '" + text + "' is not a whole number from " + std::to_string(min) +
                                      " to " + std::to_string(max));
                        *value = static_cast<int>(v);
                      },
                      [value] { return std::to_string(*value); }});
}

void OptionParser::add(const std::string& name, const std::string& help, unsigned* value) {
  options_.push_back({name, help, std::to_string(*value), false,
                      [name, value](const std::string& text) {
                        long long v = 0;
                        // The lower bound of 0 refuses "-1", which a plain conversion to unsigned
                        // would wrap to a large number.
                        if (!parse_whole(text, 0, 4294967295LL, v))
                          throw Error(name + ": '" + text + "' is not a whole number from 0 to 4294967295");
                        *value = static_cast<unsigned>(v);
                      },
                      [value] { return std::to_string(*value); }});
}

void OptionParser::add(const std::string& name, const std::string& help, double* value, double min, double max) {
  options_.push_back({name, help, format_double(*value), false,
                      [name, value, min, max](const std::string& text) {
                        double v = 0;
                        // Written as a negated range test because both comparisons are false for a
                        // NaN, which is thus refused as well.
                        if (!parse_real(text, v) || !(v >= min && v <= max))
                          throw Error(name + ": '" + text + "' is not a number from " + format_double(min) + " to " +
                                      format_double(max));
                        *value = v;
                      },
                      [value] { return format_double(*value); }});
}

void OptionParser::add_flag(const std::string& name, const std::string& help, bool* value) {
  // A flag can only be switched on: the text passed in is ignored, and a variable that starts as
  // true stays true.
  options_.push_back({name, help, *value ? "on" : "off", true, [value](const std::string&) { *value = true; },
                      [value] { return std::string(*value ? "on" : "off"); }});
}

void OptionParser::add_choice(const std::string& name, const std::string& help, std::string* value,
                              const std::vector<std::string>& choices) {
  std::string list;
  for (const auto& c : choices) list += (list.empty() ? "" : ", ") + c;
  // The closure keeps its own copies of choices and list, so the caller's vector may go away after
  // this call.
  options_.push_back({name, help + " (" + list + ")", *value, false,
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

std::string OptionParser::usage() const {
  std::string text = "usage: " + program_ + " [options]\n" + summary_ + "\n\n";
  for (const Option& o : options_) {
    char line[512];
    std::string left = o.flag ? o.name : o.name + " VALUE";
    // Names shorter than 22 characters are padded so that the help texts line up; a longer name
    // pushes its own text to the right.
    std::snprintf(line, sizeof line, "  %-22s %s (%s%s)\n", left.c_str(), o.help.c_str(),
                  o.required ? "required" : "default: ", o.required ? "" : o.default_text.c_str());
    text += line;
  }
  text += "  --help                 print this help and exit\n";
  return text;
}

void OptionParser::parse(int argc, char** argv) { parse_arguments(argc, argv, nullptr); }

void OptionParser::parse(int argc, char** argv, std::vector<std::string>& positionals) {
  parse_arguments(argc, argv, &positionals);
}

// Applies each option as it is met, so a repeated option keeps its last value, and an Error part
// of the way through leaves the earlier options already stored.
void OptionParser::parse_arguments(int argc, char** argv, std::vector<std::string>* positionals) {
  for (int a = 1; a < argc; ++a) {
    // A lone "-" counts as a positional. Without a positionals list, such words go on to the
    // option lookup and are normally refused as unknown options.
    if (positionals != nullptr && (argv[a][0] != '-' || std::string(argv[a]) == "-")) {
      positionals->push_back(argv[a]);
      continue;
    }
    std::string arg = argv[a];
    // "--name=value" is "--name value".
    std::string inline_value;
    // Kept apart from inline_value so that "--name=", an empty value, differs from "--name", which
    // takes the next word.
    bool has_inline = false;
    if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
      // Split at the first '=', so "--name=a=b" gives the value "a=b"; the value must be taken
      // before arg is cut.
      inline_value = arg.substr(arg.find('=') + 1);
      arg = arg.substr(0, arg.find('='));
      has_inline = true;
    }
    // Exits before the check for required options at the end, so the help can be had without
    // giving them.
    if (arg == "--help" || arg == "-h") {
      std::fputs(usage().c_str(), stdout);
      std::exit(0);
    }
    if (arg == "--version") {
      std::printf("%s %s\n", program_.c_str(), kKgsparseVersion);
      std::exit(0);
    }
    Option* found = nullptr;
    for (Option& o : options_)
      if (o.name == arg) found = &o;
    if (found == nullptr) {
      // --help is not in options_, so the search starts from it; only a smaller distance replaces
      // the best so far, and a tie keeps the earlier name.
      std::string nearest = "--help";
      std::size_t best = edit_distance(arg, nearest);
      for (const Option& o : options_)
        if (const std::size_t d = edit_distance(arg, o.name); d < best) best = d, nearest = o.name;
      throw Error(arg + ": unknown option; did you mean " + nearest + "? (see --help)");
    }
    found->given = true;
    if (found->flag) {
      if (has_inline) throw Error(arg + ": takes no value");
      found->set("");
      continue;
    }
    if (has_inline) {
      found->set(inline_value);
      continue;
    }
    if (a + 1 >= argc) throw Error(arg + ": missing value");
    // The next word is taken as it stands, even with a leading dash, so "-1" can be a value; ++a
    // keeps the loop from reading it again as an option.
    found->set(argv[++a]);
  }
  for (const Option& o : options_)
    if (o.required && !o.given) throw Error(o.name + " is required (see --help)");
}

std::string OptionParser::settings(const std::vector<std::string>& untold) const {
  std::string text;
  for (const Option& o : options_) {
    // An option named in untold is left out only while it was not given; the others appear with
    // their current value, default or not.
    if (!o.given && std::find(untold.begin(), untold.end(), o.name) != untold.end()) continue;
    const std::string value = o.show();
    if (!value.empty()) text += (text.empty() ? "" : " ") + o.name + " " + value;  // an unset text says nothing
  }
  return text;
}

bool OptionParser::given(const std::string& name) const {
  for (const Option& o : options_)
    if (o.name == name) return o.given;
  // A name that was never added reads as not given.
  return false;
}

void OptionParser::require(const std::string& name) {
  // A name that matches no option changes nothing, so this must come after the option's add, and
  // before parse, which does the check.
  for (Option& o : options_)
    if (o.name == name) o.required = true;
}

}  // namespace kgsparse
