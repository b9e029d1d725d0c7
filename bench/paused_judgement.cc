// kgsparse_bench_paused_judgement: what judging a paused epoch costs
// kgsparse-run, part by part, on a run folder of kgsparse-run: the data
// loaded for judging (once a run), the model
// read from its binary copy as a stream (the reading side of the trainer's
// hand-over), the key of the judgement (the hash of the epoch's four text
// files), the judgement of the model alone, and the whole judgement of a
// paused epoch as kgsparse-run makes it (no row kept, so the files are
// hashed beside the judgement; the judgements file read and written), the
// judgement's classification and ranking shown apart too. The judgement
// (which classifies beside its ranking) against the sum of the two, and
// the paused judgement against the key and the judgement one after the
// other, show what each saves; the key over that sum is its share.
//
//   kgsparse_bench_paused_judgement RUN EPOCH [THREADS [ROUNDS]]
//
// RUN is a run folder (RUN/data, RUN/model holding EPOCH's files and
// binary copy, as kgsparse-run leaves them); THREADS the judgement's
// threads (default 4), ROUNDS the rounds, whose medians are printed
// (default 5). The judgements file is a temporary one, removed each round.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/judged_fingerprint.h"
#include "common/model_files.h"
#include "eval/classification.h"
#include "eval/epoch_judge.h"
#include "eval/link_prediction.h"
#include "eval/model_judgement.h"
#include "model/epoch_files.h"
#include "model/model.h"
#include "model/model_binary.h"
#include "util/error.h"

using namespace kgsparse;

namespace {

double timed(const std::function<void()>& part) {
  const auto start = std::chrono::steady_clock::now();
  part();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kgsparse_bench_paused_judgement RUN EPOCH [THREADS [ROUNDS]]\n");
    return 2;
  }
  const std::string run = argv[1];
  const int epoch = std::atoi(argv[2]);
  const int threads = argc > 3 ? std::atoi(argv[3]) : 4;
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 5;
  char name[] = "/tmp/kgsparse-bench-XXXXXX";
  if (mkdtemp(name) == nullptr) return std::perror("mkdtemp"), 1;
  const std::string scratch = name;
  try {
    EvalOptions o;
    o.data = run + "/data";
    o.model_dir = run + "/model";
    o.method = epoch_method(o.model_dir);
    o.threads = threads;
    o.judgements = scratch + "/judgements.tsv";
    o.removed = scratch + "/removed-epochs.tsv";
    o.size = epoch_size(o.model_dir, o.method, epoch);
    o.size_given = true;
    o.epochs_only = true;
    std::unique_ptr<EpochJudge> judged;
    const double loading = timed([&] { judged = std::make_unique<EpochJudge>(o); });
    EpochJudge& judge = *judged;
    // The same data and settings beside it, for the judgement alone.
    Report report;
    bool labelled_negatives = false;
    const EvalData data = judged_data(o, o.size, report, labelled_negatives);
    choose_selection(o, data, labelled_negatives, report);
    const KnownPositives known(std::vector<const std::vector<IdTriple>*>{&data.train, &data.valid, &data.test});
    Model model;
    judge.size(model);
    const std::string copy = o.model_dir + "/" + epoch_file::name(epoch_file::kModel, o.method, epoch);
    std::map<std::string, std::vector<double>> took;
    const char* const parts[] = {"model read as a stream",        "key (the text files hashed)",
                                 "judgement of the model",        "  its classification",
                                 "  its validation ranking",      "paused judgement (key beside)"};
    std::string key;
    for (int round = 0; round < rounds; ++round) {
      took[parts[0]].push_back(timed([&] {
        FILE* in = std::fopen(copy.c_str(), "rb");
        if (in == nullptr) throw Error(copy + ": cannot open");
        read_model_binary_stream(in, copy, epoch, model);
        std::fclose(in);
      }));
      took[parts[1]].push_back(timed([&] { key = epoch_fingerprint(o.model_dir, o.method, epoch); }));
      took[parts[2]].push_back(timed([&] {
        Classification classification;
        judge_model(model, "epoch " + std::to_string(epoch), epoch, o, data, known, report, classification);
      }));
      took[parts[3]].push_back(timed([&] {
        classify(model, data.valid, data.test, static_cast<int>(data.relations.size()));
      }));
      took[parts[4]].push_back(timed([&] { ranks_of(model, o, data.valid, data, known); }));
      std::filesystem::remove(o.judgements);
      took[parts[5]].push_back(timed([&] { judge.judge(model, epoch); }));
    }
    std::printf("%s epoch %d, %d threads, median of %d rounds (key %s):\n", run.c_str(), epoch, threads, rounds,
                key.c_str());
    std::printf("  %-34s %8.3f s (once a run)\n", "the judge's data loaded", loading);
    for (const char* part : parts) std::printf("  %-34s %8.3f s\n", part, median(took[part]));
    const double one_then_other = median(took[parts[3]]) + median(took[parts[4]]);
    std::printf("  %-34s %8.3f s (the classification %.1f %% of it)\n", "classification, then ranking",
                one_then_other, 100 * median(took[parts[3]]) / one_then_other);
    const double apart = median(took[parts[1]]) + median(took[parts[2]]);
    std::printf("  %-34s %8.3f s (the key %.1f %% of it)\n", "key, then judgement", apart,
                100 * median(took[parts[1]]) / apart);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kgsparse_bench_paused_judgement: %s\n", e.what());
    std::filesystem::remove_all(scratch);
    return 1;
  }
  std::filesystem::remove_all(scratch);
  return 0;
}
