// Command lines of the companion tools: one table of options with their
// defaults, strict parsing with a one-line error naming the option, and a
// --help generated from the same table.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kgsparse {

class OptionParser {
 public:
  OptionParser(std::string program, std::string summary);

  // Each option's default is the value the variable holds when it is added.
  void add(const std::string& name, const std::string& help, std::string* value);
  void add(const std::string& name, const std::string& help, int* value, int min, int max);
  void add(const std::string& name, const std::string& help, unsigned* value);
  void add(const std::string& name, const std::string& help, double* value, double min, double max);
  void add_flag(const std::string& name, const std::string& help, bool* value);
  // One of a fixed set of words.
  void add_choice(const std::string& name, const std::string& help, std::string* value,
                  const std::vector<std::string>& choices);

  // Parses the arguments. --help prints the usage on standard output and
  // exits 0; an unknown option, a missing value or a bad value throws Error
  // naming the option. Required options without a default must be given.
  void parse(int argc, char** argv);
  // The same; arguments that are no option ("-" included) are collected in
  // positionals, in order, instead of refused.
  void parse(int argc, char** argv, std::vector<std::string>& positionals);

  // Marks an option that must be given: --help says so, parse refuses its absence.
  void require(const std::string& name);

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
    std::string help;
    std::string default_text;
    bool flag;
    std::function<void(const std::string&)> set;
    std::function<std::string()> show;
    bool given = false;
    bool required = false;
  };
  void parse_arguments(int argc, char** argv, std::vector<std::string>* positionals);
  std::string program_;
  std::string summary_;
  std::vector<Option> options_;
};

}  // namespace kgsparse
