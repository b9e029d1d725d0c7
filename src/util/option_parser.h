// Command lines of the trainer and the tools: one table of options with their
// defaults, strict parsing with a one-line error naming the option, and a help
// text made from the same table.
//
// Options are read in one of two ways. A tool reads its arguments from left
// to right: "--name value" or "--name=value", the last occurrence wins. The
// trainer looks its options up one by one in the table's order, each by its
// first occurrence, through an option finder that ends the program when no
// value follows; values that look like options ("-method -3") stay values.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kgsparse {

class OptionParser {
 public:
  // Returns the first position from 1 on whose argument equals name, or -1.
  using Finder = int (*)(const char* name, int argc, char** argv);

  // The options' names begin with dashes: "--" for a tool's, "-" for the
  // trainer's, which also takes each spelled with two.
  OptionParser(std::string program, std::string summary, std::string dashes = "--");

  // Each option's default is the value the variable holds when it is added.
  void add(const std::string& name, const std::string& help, std::string* value);
  void add(const std::string& name, const std::string& help, int* value, int min, int max);
  void add(const std::string& name, const std::string& help, unsigned* value);
  void add(const std::string& name, const std::string& help, double* value, double min, double max);
  void add_flag(const std::string& name, const std::string& help, bool* value);
  // One of a fixed set of words.
  void add_choice(const std::string& name, const std::string& help, std::string* value,
                  const std::vector<std::string>& choices);
  // A value that set reads (and may refuse by throwing Error); --help shows
  // it as "NAME VALUE_NAME" with default_text as its default.
  void add_value(const std::string& name, const std::string& value_name, const std::string& help,
                 const std::string& default_text, std::function<void(const std::string&)> set);

  // Marks an option that must be given: --help says so, parse refuses its absence.
  void require(const std::string& name);
  // Lines that --help prints after the options.
  void set_notes(std::string notes);
  // What the refusal of a word that is no option adds when no option is near
  // it (parse_in_order only).
  void set_stray_word_hint(std::string hint);

  // Parses the arguments from left to right. Help (--help, -h) prints the
  // usage on standard output and exits 0, --version prints the version; an
  // unknown option, a missing value or a bad value throws Error naming the
  // option. Required options without a default must be given.
  void parse(int argc, char** argv);
  // The same; arguments that are no option ("-" included) are collected in
  // positionals, in order, instead of refused.
  void parse(int argc, char** argv, std::vector<std::string>& positionals);

  // Looks every option up in the order added, each by find; a flag counts at
  // any position. Before that, an argument that is neither an option nor an
  // option's value throws Error, naming the nearest option. Returns false
  // after printing the usage (help anywhere) or the version.
  bool parse_in_order(int argc, char** argv, Finder find);

  // True when the command line gave the option.
  bool given(const std::string& name) const;

  // "--name value" for every option, as resolved, for the start line; the
  // options in untold are left out unless given (their defaults say
  // nothing, the tool finding their values elsewhere).
  std::string settings(const std::vector<std::string>& untold = {}) const;
  std::string usage() const;

 private:
  struct Option {
    std::string name;
    std::string value_name;  // empty for a flag
    std::string help;
    std::string default_text;
    std::function<void(const std::string&)> set;
    std::function<std::string()> show;
    bool given = false;
    bool required = false;
    bool flag() const { return value_name.empty(); }
  };
  void parse_arguments(int argc, char** argv, std::vector<std::string>* positionals);
  bool is_help(const std::string& word) const { return word == dashes_ + "help" || word == "--help" || word == "-h"; }
  bool is_version(const std::string& word) const { return word == dashes_ + "version"; }
  Option* find_option(const std::string& name);
  // The option (or help) nearest to arg by edit distance, and that distance.
  std::pair<std::string, std::size_t> nearest_option(const std::string& arg) const;
  // The arguments after the program's name, two-dash spellings of one-dash options made one-dash.
  std::vector<std::string> words_of(int argc, char** argv) const;
  std::string program_;
  std::string summary_;
  std::string dashes_;
  std::string notes_;
  std::string stray_word_hint_;
  std::vector<Option> options_;
};

}  // namespace kgsparse
