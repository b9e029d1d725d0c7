/*
 * Checks that the option lookup compares whole arguments from position 1, case included, and gives
 * the first match or -1. A match in the last position ends the process, so that case runs as a
 * death test.
 */
#include "driver/arg_pos.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kgsparse;

namespace {

int find(const char* option, std::vector<std::string> args) {
  std::vector<char*> argv;
  // These pointers lead into args, which outlives the call.
  for (auto& a : args) argv.push_back(a.data());
  return ArgPos(option, static_cast<int>(argv.size()), argv.data());
}

TEST(ArgPos, FirstOccurrenceFromPositionOne) {
  EXPECT_EQ(find("-size", {"kgsparse", "-margin", "2", "-size", "10", "-size", "5"}), 3);
  EXPECT_EQ(find("-size", {"kgsparse", "-margin", "2"}), -1);
  EXPECT_EQ(find("-size", {"-size", "10"}), -1);  // the program's own name is never compared
  EXPECT_EQ(find("-size", {"kgsparse", "-Size", "1"}), -1);
  EXPECT_EQ(find("2", {"kgsparse", "-margin", "2", "x"}), 2);  // values are compared too
}

TEST(ArgPosDeath, LastPositionEndsWithStatusOne) {
  EXPECT_EXIT(find("-size", {"kgsparse", "-margin", "-size"}), testing::ExitedWithCode(1), "");
}

}  // namespace
