// run.json's strings: read back as written, other escapes refused.
#include <gtest/gtest.h>

#include <string>

#include "support/fixture.h"
#include "util/error.h"
#include "util/run_record.h"

using namespace kgsparse;

namespace {

TEST(RunRecord, StringsReadBackAsWrittenAndOtherEscapesAreRefused) {
  TempDir dir;
  RunRecord written;
  written.set_string("name", std::string("tab\there \"quoted\" \\ and \x01", 22));
  written.write(dir.path() + "/run.json");
  EXPECT_EQ(RunRecord::read(dir.path() + "/run.json").string_of("name"), written.string_of("name"));
  // The first escape has no hex digits and the second is cut short by the closing quote. The third
  // is valid JSON, but it is refused all the same because no record writes it.
  const struct {
    const char* value;
    const char* error;
  } cases[] = {
      {"\"a\\uZZZZ\"", "run.json: \"name\" holds the escape '\\uZZZZ', which no record writes"},
      {"\"a\\u12\"", "run.json: \"name\" holds the escape '\\u'"},
      {"\"a\\u0100\"", "run.json: \"name\" holds the escape '\\u0100'"},
  };
  for (const auto& c : cases) {
    // The value goes into the file as raw text with its own quotes, since set_string and write
    // would not produce these escapes.
    dir.write("run.json", std::string("{\n  \"name\": ") + c.value + "\n}\n");
    try {
      RunRecord::read(dir.path() + "/run.json").string_of("name");
      // Reached only when neither read nor string_of throws; the test accepts the refusal from
      // either.
      ADD_FAILURE() << c.value << " was read";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
}

}  // namespace
