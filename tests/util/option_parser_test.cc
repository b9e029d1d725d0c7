// The option parser: a tool's values at and past their bounds, malformed
// numbers and words, flags, --name=value, missing values and required
// options, each refused with one line naming the option; and the trainer's
// reading, option by option in the table's order by first occurrence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/option_parser.h"
#include "util/error.h"

using namespace kgsparse;

namespace {

// The initial values double as the defaults: an option that is not given must leave its field as
// it stands here, which the test of both spellings checks on rate and seed.
struct Parsed {
  int size = 20;
  double rate = 0.01;
  unsigned seed = 1;
  std::string kind = "structured";
  std::string data;
  bool shared = false;
};

// Parses args (the program name left out) into p; the error's text, or "".
std::string parse(std::vector<std::string> args, Parsed& p) {
  OptionParser parser("tool", "A tool.");
  parser.add("--data", "data folder", &p.data);
  parser.add("--size", "vector size", &p.size, 1, 46340);
  parser.add("--rate", "learning rate", &p.rate, 0.0, 1.0);
  parser.add("--seed", "generator seed", &p.seed);
  parser.add_choice("--kind", "pattern kind", &p.kind, {"structured", "unstructured"});
  parser.add_flag("--shared", "one pattern per relation", &p.shared);
  parser.require("--data");
  // The parser reads an argv like main's, with the program name in slot 0. The insertion has to
  // come before the pointers are taken, since it moves the strings and would leave earlier
  // pointers dangling.
  args.insert(args.begin(), "tool");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  try {
    parser.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

TEST(OptionParser, BoundsAndMalformedValuesAreRefusedByName) {
  struct Case {
    std::vector<std::string> args;
    std::string error;  // the start of the message; "" when accepted
  };
  // Every row but the last gives --data, so that its own fault is the only one to report; the last
  // leaves it out to reach the check for required options. Bounded options are tried on both sides
  // of a limit, as 46340 and 46341 for --size.
  const Case cases[] = {
      {{"--data", "d", "--size", "1"}, ""},
      {{"--data", "d", "--size", "46340"}, ""},
      {{"--data", "d", "--size", "0"}, "--size: '0' is not a whole number from 1 to 46340"},
      {{"--data", "d", "--size", "46341"}, "--size: '46341' is not a whole number"},
      {{"--data", "d", "--size", "99999999999"}, "--size: '99999999999' is not a whole number"},
      {{"--data", "d", "--size", "2x"}, "--size: '2x' is not a whole number"},
      {{"--data", "d", "--size", " 2"}, "--size: ' 2' is not a whole number"},
      {{"--data", "d", "--size", ""}, "--size: '' is not a whole number"},
      {{"--data", "d", "--rate", "0"}, ""},
      {{"--data", "d", "--rate", "1.5"}, "--rate: '1.5' is not a number from 0 to 1"},
      {{"--data", "d", "--rate", "nan"}, "--rate: 'nan' is not a number"},
      {{"--data", "d", "--rate", "1e-3x"}, "--rate: '1e-3x' is not a number"},
      {{"--data", "d", "--seed", "4294967295"}, ""},
      {{"--data", "d", "--seed", "4294967296"}, "--seed: '4294967296' is not a whole number from 0 to 4294967295"},
      {{"--data", "d", "--seed", "-1"}, "--seed: '-1' is not a whole number"},
      {{"--data", "d", "--kind", "banded"}, "--kind: 'banded' is not one of"},
      {{"--data", "d", "--shared=on"}, "--shared: takes no value"},
      {{"--data", "d", "--size"}, "--size: missing value"},
      {{"--data", "d", "--sizes", "3"}, "--sizes: unknown option; did you mean --size? (see --help)"},
      {{"--size", "3"}, "--data is required"},
  };
  for (const Case& c : cases) {
    Parsed p;
    std::string error = parse(c.args, p);
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    // Accepted rows need a comparison of the whole text. Cutting the message to the length of an
    // empty expectation would give "" for every error, and the row would pass even when its
    // arguments were refused.
    if (c.error.empty())
      EXPECT_EQ(error, "") << shown;
    else
      EXPECT_EQ(error.substr(0, c.error.size()), c.error) << shown << "gave: " << error;
  }
}

TEST(OptionParser, BothSpellingsOfAValueAndTheDefaultsOtherwise) {
  Parsed p;
  // Everything after the first equals sign belongs to the value, the space in "a b" included,
  // because the words reach the parser already split.
  ASSERT_EQ(parse({"--data=a b", "--size=7", "--kind", "unstructured", "--shared"}, p), "");
  EXPECT_EQ(p.data, "a b");
  EXPECT_EQ(p.size, 7);
  EXPECT_EQ(p.kind, "unstructured");
  EXPECT_TRUE(p.shared);
  EXPECT_EQ(p.rate, 0.01);
  EXPECT_EQ(p.seed, 1u);
}

TEST(OptionParser, TheSettingsLineLeavesOutTextsNotSet) {
  std::string data, order;
  int size = 20;
  OptionParser parser("tool", "A tool.");
  parser.add("--data", "data folder", &data);
  parser.add("--order", "column order", &order);
  parser.add("--size", "vector size", &size, 1, 46340);
  std::string args[] = {"tool", "--data", "d"};
  char* argv[] = {args[0].data(), args[1].data(), args[2].data()};
  parser.parse(3, argv);
  // order was neither given nor filled, so it is absent, while size appears with its default of 20
  // although the command line does not name it.
  EXPECT_EQ(parser.settings(), "--data d --size 20");
}

// The trainer's reading: each option asked of the finder in the table's
// order; the first occurrence counts; a value may look like an option;
// flags count anywhere; two dashes spell the same option.
std::vector<std::string> asked;

// The finder handed to parse_in_order: it searches for the exact name from slot 1, past the
// program name, and returns the position of the first match or -1.
int first_position(const char* name, int argc, char** argv) {
  // Logged before the search, so that a lookup that finds nothing counts too. The tests read this
  // log for the order of the lookups, or to see that there were none.
  asked.push_back(name);
  for (int a = 1; a < argc; ++a)
    if (std::string(argv[a]) == name) return a;
  return -1;
}

// The texts start empty rather than at the defaults in the table, so "" means that the setter was
// not called. went_on keeps what parse_in_order returned, and stays false if it threw.
struct InOrder {
  std::string size, method, data;
  bool resume = false;
  std::string error;
  bool went_on = false;
};

InOrder parse_in_order(std::vector<std::string> args) {
  InOrder r;
  // With "-" as the third argument the messages point to -help, where the parser built without it
  // in parse points to --help.
  OptionParser parser("trainer", "A trainer.", "-");
  parser.add_value("-size", "N", "vector length", "20", [&](const std::string& v) { r.size = v; });
  parser.add_value("-method", "N", "sampling", "1", [&](const std::string& v) { r.method = v; });
  parser.add_value("-data", "DIR", "data folder", "../data", [&](const std::string& v) { r.data = v; });
  parser.add_flag("-resume", "go on", &r.resume);
  parser.set_stray_word_hint("options alone");
  args.insert(args.begin(), "trainer");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // The log is shared by all calls; without this, names from an earlier parse would still be in it
  // and the check for no lookups would fail.
  asked.clear();
  try {
    r.went_on = parser.parse_in_order(static_cast<int>(argv.size()), argv.data(), first_position);
  } catch (const Error& e) {
    r.error = e.what();
  }
  return r;
}

TEST(OptionParserInOrder, FirstOccurrenceInTableOrderAndValuesThatLookLikeOptions) {
  // -3 follows -method and so is its value, not an unknown option. Of the two -size values the
  // first, 7, is kept and 9 is ignored.
  InOrder r = parse_in_order({"-data", "d1", "-method", "-3", "-size", "7", "-resume", "--data", "d2", "-size", "9"});
  EXPECT_EQ(r.error, "");
  EXPECT_TRUE(r.went_on);
  // The command line begins with -data, but the lookups follow the order of the add_value calls.
  // -resume is missing from the list because flags are not asked of the finder.
  EXPECT_EQ(asked, (std::vector<std::string>{"-size", "-method", "-data"}));
  EXPECT_EQ(r.size, "7");
  EXPECT_EQ(r.method, "-3");
  EXPECT_EQ(r.data, "d1");  // "--data d2" is the second -data
  EXPECT_TRUE(r.resume);
  // With no arguments the setter for -size is not called, so the field stays "" and does not
  // become "20".
  InOrder none = parse_in_order({});
  EXPECT_EQ(none.size, "");
  EXPECT_FALSE(none.resume);
}

TEST(OptionParserInOrder, ArgumentsThatAreNoOptionAreRefusedBeforeAnyLookup) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // A near miss is answered with the closest name, even for a bare word such as size, and --resum
  // is echoed with its two dashes while the suggestion has one. /some/folder resembles no option,
  // so it gets the text given to set_stray_word_hint instead.
  const Case cases[] = {
      {{"-sise", "3"}, "-sise: unknown option; did you mean -size? (see -help)"},
      {{"--resum"}, "--resum: unknown option; did you mean -resume? (see -help)"},
      {{"-size", "3", "size"}, "size: not an option; did you mean -size? (see -help)"},
      {{"/some/folder"}, "/some/folder: not an option: options alone"},
      {{"-resume", "3"}, "3: not an option"},  // a flag takes no value
  };
  for (const Case& c : cases) {
    InOrder r = parse_in_order(c.args);
    EXPECT_EQ(r.error.substr(0, c.error.size()), c.error) << c.args[0] << " gave: " << r.error;
    // Arguments are checked as a whole first: even in the row where a valid -size 3 comes before
    // the stray word, no option has been looked up when the error is thrown.
    EXPECT_TRUE(asked.empty()) << c.args[0];
  }
}

}  // namespace
