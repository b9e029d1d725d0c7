// The trainer against the plain reference model: for the same seed both must
// print the same lines and write the same bytes to every file, on data sets
// that reach the loop's special cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "support/fixture.h"
#include "support/generated_data.h"
#include "util/number_text.h"

using namespace kgsparse;

namespace {

// Every thread count gives the reference bytes: the shapes hold samples that
// share entities, heads equal to tails, batch positions equal to one of a
// sample's entities, and repeated pattern indices.
class Differential : public ::testing::TestWithParam<int> {};

TEST_P(Differential, TrainerWritesTheReferenceBytes) {
  const int threads = GetParam();
  std::uint64_t seed = 1;
  for (const Shape& s : differential_shapes()) {
    TempDir reference;
    DataSet d = make_data(s, seed++);
    d.write(reference);
    std::vector<std::string> args{"-seed",   std::to_string(1000 + seed), "-size",   std::to_string(s.size),
                                  "-method", std::to_string(s.method),    "-margin", "2",
                                  "-epochs", std::to_string(s.epochs)};
    if (s.rate != 0.001) args.insert(args.end(), {"-rate", format_double(s.rate)});
    if (s.batches != 100) args.insert(args.end(), {"-batches", std::to_string(s.batches)});
    std::vector<std::string> argv{KGSPARSE_REFERENCE_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult plain = run_program(reference.path() + "/run", argv);
    ASSERT_EQ(plain.status, 0) << s.name << ": " << plain.err;
    EXPECT_NE(plain.out.find("epoch:" + std::to_string(s.epochs - 1) + " "), std::string::npos) << s.name;
    std::vector<std::string> files = reference.list("run");
    ASSERT_EQ(files.size(), 4u * s.epochs) << s.name;
    {
      const std::string name = std::string(s.name) + ", " + std::to_string(threads) + " threads";
      TempDir trainer;
      d.write(trainer);
      std::vector<std::string> with_threads = args;
      with_threads.insert(with_threads.end(), {"-threads", std::to_string(threads)});
      RunResult fast = run_kgsparse(trainer.path() + "/run", with_threads);
      ASSERT_EQ(fast.status, 0) << name << ": " << fast.err;
      EXPECT_EQ(fast.out, plain.out) << name;
      std::vector<std::string> written = trainer.list("run");
      for (const char* kept : {"kgsparse.checkpoint", "run.json"})
        written.erase(std::remove(written.begin(), written.end(), kept), written.end());
      // In the working folder a run keeps no binary copy of its epochs.
      ASSERT_EQ(written, files) << name;
      int differing = 0;
      for (const std::string& file : files)
        if (trainer.read("run/" + file) != reference.read("run/" + file) && differing++ < 3)
          ADD_FAILURE() << name << ": " << file << " differs";
      EXPECT_EQ(differing, 0) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, Differential, ::testing::Values(1, 2, 3, 8),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

}  // namespace
