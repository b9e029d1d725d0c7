// The binary copy of an epoch: the model it loads is the model of the text
// files, to their bytes; a copy the text files have outgrown is passed over
// and a damaged one refused.
#include "model/model_binary.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/model_files.h"
#include "model/model.h"
#include "model/table_text.h"
#include "support/fixture.h"
#include "util/error.h"
#include "util/value_writer.h"

using namespace kgsparse;

namespace {

namespace fs = std::filesystem;

// The text the trainer writes for the rows of a table.
template <class Write>
std::string text_of(Write write) {
  FILE* f = std::tmpfile();
  {
    ValueWriter out(f);
    write(out);
  }
  std::fflush(f);
  std::string text(static_cast<std::size_t>(std::ftell(f)), '\0');
  std::rewind(f);
  EXPECT_EQ(std::fread(text.data(), 1, text.size(), f), text.size());
  std::fclose(f);
  return text;
}

bool same_bits(const double* a, const double* b, std::size_t n) { return std::memcmp(a, b, n * sizeof(double)) == 0; }

class ModelBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    small_data(250).write(dir_);
    dir_.write("data/valid.txt", "e0\tr0\te1\t1\n");
    dir_.write("data/test.txt", "e2\tr0\te5\t1\n");
    RunResult run = run_kgsparse(dir_.path() + "/run", {"-seed", "4", "-epochs", "2", "-output", "out"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(dir_.exists("run/out/model.bern1"));
    data_ = load_eval_data(dir_.path() + "/data", 20);
  }
  Model load() {
    Model m;
    load_epoch(m, folder(), "bern", 1, 20, data_);
    return m;
  }
  std::string folder() const { return dir_.path() + "/run/out"; }
  TempDir dir_;
  EvalData data_;
};

TEST_F(ModelBinary, LoadsTheModelOfTheTextFilesToTheirBytes) {
  const Model from_binary = load();
  const int relations = from_binary.relations(), entities = from_binary.entities();
  EXPECT_EQ(text_of([&](ValueWriter& out) { write_vector_rows(out, from_binary.relation2vec, relations, 20); }),
            dir_.read("run/out/relation2vec.bern1"));
  EXPECT_EQ(text_of([&](ValueWriter& out) { write_vector_rows(out, from_binary.entity2vec, entities, 20); }),
            dir_.read("run/out/entity2vec.bern1"));
  EXPECT_EQ(text_of([&](ValueWriter& out) { write_matrix_rows(out, from_binary.A_h, relations, 20, 20); }),
            dir_.read("run/out/A_h.bern1"));
  EXPECT_EQ(text_of([&](ValueWriter& out) { write_matrix_rows(out, from_binary.A_t, relations, 20, 20); }),
            dir_.read("run/out/A_t.bern1"));
  // And every value is the one the text reads back as.
  fs::remove(folder() + "/model.bern1");
  const Model from_text = load();
  EXPECT_TRUE(same_bits(from_binary.entity2vec.data(), from_text.entity2vec.data(), from_text.entity2vec.count()));
  EXPECT_TRUE(same_bits(from_binary.relation2vec.data(), from_text.relation2vec.data(), from_text.relation2vec.count()));
  EXPECT_TRUE(same_bits(from_binary.A_h.data(), from_text.A_h.data(), from_text.A_h.count()));
  EXPECT_TRUE(same_bits(from_binary.A_t.data(), from_text.A_t.data(), from_text.A_t.count()));
}

TEST_F(ModelBinary, ACopyThatTheTextOutgrewIsPassedOverAndADamagedOneRefused) {
  // An entity file rewritten after the copy, to the same length: its text serves.
  std::string text = dir_.read("run/out/entity2vec.bern1");
  const std::size_t first = text.find_first_of("0123456789");
  text[first] = text[first] == '1' ? '2' : '1';
  dir_.write("run/out/entity2vec.bern1", text);
  fs::last_write_time(folder() + "/entity2vec.bern1", fs::last_write_time(folder() + "/model.bern1") +
                                                          std::chrono::seconds(1));
  const Model edited = load();
  EXPECT_EQ(text_of([&](ValueWriter& out) { write_vector_rows(out, edited.entity2vec, edited.entities(), 20); }),
            text);
  // A copy cut short, newer than the text: an error naming it.
  fs::resize_file(folder() + "/model.bern1", fs::file_size(folder() + "/model.bern1") - 8);
  fs::last_write_time(folder() + "/model.bern1", fs::last_write_time(folder() + "/entity2vec.bern1") +
                                                     std::chrono::seconds(1));
  try {
    load();
    ADD_FAILURE() << "a truncated copy was read";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("model.bern1: holds"), std::string::npos) << e.what();
  }
}

}  // namespace

// The copy serves only with the values of the text it stands for: a copy
// of the right length with other values, and a text edited in place to its
// old length with its time set back, each leave the text to serve.
TEST_F(ModelBinary, ACopyOfOtherValuesOrAnEditedTextLeavesTheTextToServe) {
  const std::string copy = folder() + "/model.bern1";
  {
    // The first relation value replaced by 0.25, the rest as written.
    std::fstream bytes(copy, std::ios::in | std::ios::out | std::ios::binary);
    const double other = 0.25;
    bytes.seekp(32 + 8 * 8);
    bytes.write(reinterpret_cast<const char*>(&other), sizeof other);
  }
  const Model served = load();
  EXPECT_NE(served.relation2vec[0][0], 0.25);
  const std::string relations = dir_.read("run/out/relation2vec.bern1");
  EXPECT_EQ(text_of([&](ValueWriter& out) { write_vector_rows(out, served.relation2vec, served.relations(), 20); }),
            relations);

  // A fresh copy, then an entity value edited in place, to the same length,
  // with the file's time set back to what it was.
  fs::remove_all(folder());
  SetUp();
  const std::string entities = folder() + "/entity2vec.bern1";
  const auto written = fs::last_write_time(entities);
  usleep(20000);  // past the clock tick of the save: file times are kept in ticks of a few milliseconds
  std::string text = dir_.read("run/out/entity2vec.bern1");
  const std::size_t digit = text.find_first_of("123456789");
  text[digit] = text[digit] == '1' ? '2' : '1';
  {
    std::fstream in_place(entities, std::ios::in | std::ios::out | std::ios::binary);
    in_place.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  fs::last_write_time(entities, written);
  ASSERT_EQ(fs::last_write_time(entities), written);
  const Model edited = load();
  EXPECT_EQ(text_of([&](ValueWriter& out) { write_vector_rows(out, edited.entity2vec, edited.entities(), 20); }),
            text);
}
