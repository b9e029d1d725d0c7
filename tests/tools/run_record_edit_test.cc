// The tools' writer of run.json: the keys an edit does not touch keep their
// values and places, and a folder without a record is refused by name.
#include "common/run_record_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixture.h"
#include "util/error.h"

using namespace kgsparse;

namespace {

TEST(RunRecordEdit, ChangesOnlyTheEditedKeysAndWritesWhatItReturns) {
  TempDir dir;
  RunRecord before;
  before.set_string("data", "../data");
  before.set_integers("saved", {9, 19});
  before.set_number("best_epoch", 9);
  before.write(dir.path() + "/run.json");

  const RunRecord returned = edit_run_record(dir.path(), [](RunRecord& r) {
    r.set_integers("saved", {19});
    r.remove("best_epoch");
    r.set_string("pipeline epochs", "20");
  });
  const std::string written = dir.read("run.json");
  const RunRecord read = RunRecord::read(dir.path() + "/run.json");
  EXPECT_EQ(read.keys(), (std::vector<std::string>{"data", "saved", "pipeline epochs"}));
  EXPECT_EQ(read.string_of("data"), "../data");
  EXPECT_EQ(read.integers_of("saved"), (std::vector<long>{19}));
  EXPECT_EQ(read.string_of("pipeline epochs"), "20");
  EXPECT_EQ(returned.keys(), read.keys());
  EXPECT_EQ(returned.integers_of("saved"), read.integers_of("saved"));

  // An edit that changes nothing writes the same bytes.
  edit_run_record(dir.path(), [](RunRecord&) {});
  EXPECT_EQ(dir.read("run.json"), written);
}

TEST(RunRecordEdit, AFolderWithoutARecordIsRefusedByName) {
  TempDir dir;
  bool edited = false;
  try {
    edit_run_record(dir.path(), [&](RunRecord&) { edited = true; });
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(dir.path() + "/run.json"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(edited);
  EXPECT_FALSE(dir.exists("run.json"));
}

}  // namespace
