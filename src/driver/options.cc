/*
 * Turns the command line into run settings in two passes. First the option table hands each value
 * it finds to a small handler, which checks that value alone and writes it to the settings or to
 * the record of what was given. Then, with all options known, the combinations that a partitioned
 * run cannot honour are refused, so such a refusal does not depend on the order of the words. The
 * handlers hold references to the caller's objects and to one local string, so the table is built,
 * used and dropped within a single call.
 */
#include "driver/options.h"

#include <cctype>
#include <cstdlib>

#include "driver/arg_pos.h"
#include "util/cores.h"
#include "util/error.h"
#include "util/number_text.h"
#include "util/option_parser.h"
#include "util/pause_channel.h"
#include "util/shape_limits.h"

namespace kgsparse {

namespace {

// Below 2147483647, the largest 32-bit int, so a count that passes the check survives the
// narrowing in whole_value.
constexpr long long kCountLimit = 1000000000;

// A whole number from min to max; throws Error naming the option.
int whole_value(const std::string& option, const std::string& text, long long min, long long max,
                const std::string& range) {
  long long value = 0;
  if (!parse_whole(text, min, max, value))
    throw Error(option + ": '" + text + "' is not a whole number " + range);
  // The narrowing loses nothing only while callers pass bounds that fit an int.
  return static_cast<int>(value);
}

// What atoi reads a number from: blanks, a sign, then a digit.
bool begins_with_number(const char* text) {
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  // One sign at most, as atoi takes: " -3x" passes, while "+-3", "-" and an empty text do not.
  if (*text == '+' || *text == '-') ++text;
  // The cast keeps a byte above 127 from reaching isdigit as a negative value, which is undefined.
  return std::isdigit(static_cast<unsigned char>(*text)) != 0;
}

// Every option of the trainer, in lookup order, writing into s and given.
OptionParser trainer_options(RunSettings& s, GivenOptions& given, std::string& size_text) {
  OptionParser p("kgsparse",
                 "Trains the sparse transfer-matrix embedding on the data folder and writes\n"
                 "the model after every saved epoch.",
                 "-");
  p.add_value("-size", "N", "vector length, 0 to " + std::to_string(kLargestSize) + " (memory permitting)",
              std::to_string(kDefaultSize), [&](const std::string& v) {
                // Kept as typed, because atoi gives 0 both for "0" and for a word such as "abc";
                // read_options tells them apart afterwards. "12abc" counts as 12.
                size_text = v;
                s.size = std::atoi(v.c_str());
                if (s.size < 0 || s.size > kLargestSize)
                  throw Error("-size: " + std::to_string(s.size) + " is outside 0 to " + std::to_string(kLargestSize));
              });
  p.add_value("-margin", "N", "margin of the ranking loss, a whole number", "4",
              [&](const std::string& v) { s.margin = std::atoi(v.c_str()); });
  p.add_value("-method", "N", "0: corrupt head or tail 50/50 (unif); other: by relation (bern)", "1",
              [&](const std::string& v) { s.method = std::atoi(v.c_str()); });
  p.add_value("-seed", "N", "generator seed, 0 to 4294967295", "the clock", [&](const std::string& v) {
    // A long long, since an int cannot hold the upper half of the 32-bit range.
    long long seed = 0;
    if (!parse_whole(v, 0, 4294967295LL, seed))
      throw Error("-seed: '" + v + "' is not a whole number from 0 to 4294967295");
    // The seed goes to given and not to s, so the caller has to pick it up from there.
    given.seed = true;
    given.seed_value = static_cast<unsigned int>(seed);
  });
  p.add_value("-epochs", "N", "number of epochs, at least 1", "1000", [&](const std::string& v) {
    s.epochs = whole_value("-epochs", v, 1, kCountLimit, "of at least 1");
    // run_control makes read_options turn the checkpoint on; epochs is noted as well, so that a
    // typed 1000 can be told from the default.
    given.epochs = given.run_control = true;
  });
  p.add_value("-data", "DIR", "folder of the seven input files", "../data", [&](const std::string& v) {
    s.data_dir = v;
    given.data = true;
  });
  p.add_value("-output", "DIR", "folder of the epoch files, made if missing", "the working folder",
              [&](const std::string& v) {
                // Not written to s: prepare_output_folder reads it from given and sets output_dir
                // once the folder exists.
                given.output = v;
                given.run_control = true;
              });
  p.add_value("-save-every", "N", "write the files after every Nth epoch and the last", "1",
              [&](const std::string& v) {
                s.save_every = whole_value("-save-every", v, 1, kCountLimit, "of at least 1");
                given.run_control = true;
              });
  p.add_value("-keep-last", "K", "keep only the files of the last K saved epochs", "keep all",
              [&](const std::string& v) {
                s.keep_last = whole_value("-keep-last", v, 1, kCountLimit, "of at least 1");
                given.keep_last = given.run_control = true;
              });
  p.add_value("-rate", "R", "learning rate, a positive number", "0.001", [&](const std::string& v) {
    // Written as !(rate > 0) so that a NaN fails too, which a test for rate <= 0 would let
    // through.
    if (!parse_real(v, s.rate) || !(s.rate > 0)) throw Error("-rate: '" + v + "' is not a positive finite number");
  });
  p.add_value("-batches", "N", "mini-batches per epoch, at least 1", "100", [&](const std::string& v) {
    s.batches = whole_value("-batches", v, 1, kCountLimit, "of at least 1");
  });
  p.add_value("-threads", "N",
              "threads that train; any count gives the same bytes; by default the cores less what drawing and "
              "planning the batches takes, 1 of 4-11, 2 of 12 or more, and at most one per 128 samples of a batch "
              "(given, one per 64)",
              std::to_string(default_training_threads()) + " of " + std::to_string(available_cores()) + " here",
              [&](const std::string& v) {
                s.threads = whole_value("-threads", v, 1, 4096, "from 1 to 4096");
                // read_options sets fit_threads before parsing; a count given by the user clears
                // it.
                s.fit_threads = false;
              });
  p.add_value("-self-negatives", "R",
              "share of corrupted triples whose replacing entity is the triple's own other entity, (h, r, h) or "
              "(t, r, t), from 0 to 1; the draws stay the same",
              "0", [&](const std::string& v) {
                // Both ends are allowed, and the negated form also turns away a NaN.
                if (!parse_real(v, s.self_negatives) || !(s.self_negatives >= 0 && s.self_negatives <= 1))
                  throw Error("-self-negatives: '" + v + "' is not a number from 0 to 1");
              });
  p.add_value("-partitions", "P",
              "train partitioned: the entities in P ranges, the triples in P x P buckets trained round by round "
              "with only their partitions in memory (docs/partitions.md)",
              "the plain run", [&](const std::string& v) {
                // The smallest accepted value is 1, so partitions > 0 tells read_options that the
                // run is partitioned.
                s.partitions = whole_value("-partitions", v, 1, 4096, "from 1 to 4096");
              });
  p.add_flag("-start-matrices",
             "start the matrices from A_h.start and A_t.start in the data folder (kgsparse-init --symmetric writes "
             "them), not the identity",
             &s.start_matrices);
  p.add_flag("-resume", "continue the run whose checkpoint is in the output folder", &s.resume);
  p.add_value("-pause-fd", "FD",
              "after the last epoch, say \"paused EPOCH\" and send its model on this stream socket, then wait "
              "there for \"continue N\" (train on to N epochs) or \"stop\" (a closed socket stops too)",
              "end after the last epoch", [&](const std::string& v) {
                s.pause_fd = whole_value("-pause-fd", v, 0, 1000000, "of an open descriptor");
                // A number in range is not enough: the descriptor must already be open when the
                // options are read, so a wrong one fails here and not after the last epoch.
                if (!is_stream_socket(s.pause_fd))
                  throw Error("-pause-fd: descriptor " + v + " is not an open stream socket");
              });
  p.set_notes(
      "Options may also be spelled with two dashes (--epochs). With any of -epochs,\n"
      "-output, -save-every, -keep-last or -resume, every saved epoch also writes\n"
      "kgsparse.checkpoint to the output folder, from which -resume continues the\n"
      "run byte for byte. A new run refuses an output folder that holds another\n"
      "run's files.\n");
  p.set_stray_word_hint(
      "the trainer takes options alone (the data folder is given with -data DIR, the output folder with "
      "-output DIR; see -help)");
  return p;
}

}  // namespace

bool read_options(int argc, char** argv, RunSettings& s, GivenOptions& given) {
  // Nothing from an earlier call stays in s; given is not reset, so it should come in new.
  s = RunSettings();
  // Set before parsing, so that -threads can replace both values.
  s.threads = default_training_threads();
  s.fit_threads = true;
  std::string size_text;
  OptionParser parser = trainer_options(s, given, size_text);
  if (!parser.parse_in_order(argc, argv, ArgPos)) return false;
  // -threads is not listed: by its help text any count gives the same bytes, so it does not shape
  // the result. -seed and -epochs have fields of their own in given.
  for (const char* name :
       {"-size", "-margin", "-method", "-save-every", "-rate", "-batches", "-start-matrices", "-self-negatives"})
    if (parser.given(name)) given.settings.insert(name);
  // The -resume flag sets s.resume without touching run_control, hence the second test. So -epochs
  // 5 or -resume alone gives a checkpoint, and -rate 0.01 alone does not.
  s.checkpoint = given.run_control || s.resume;
  if (s.partitions > 0 && given.keep_last)
    throw Error("-partitions: a partitioned run keeps every saved epoch (-keep-last)");
  // Judged by value, so an explicit -self-negatives 0 may stand beside -partitions.
  if (s.partitions > 0 && s.self_negatives > 0)
    throw Error("-partitions: a partitioned run draws no own entities (-self-negatives)");
  // Descriptor 0 is a valid choice, so the test is >= 0 and not > 0.
  if (s.partitions > 0 && s.pause_fd >= 0)
    throw Error("-partitions: a partitioned run ends after its last round (-pause-fd)");
  if (s.partitions > 0 && s.start_matrices)
    throw Error("-partitions: a partitioned run starts its matrices as the identity (-start-matrices)");
  // A size that starts with a number counts by its leading digits; one that
  // does not would make a model of size 0. Refused once every option has
  // been looked up, so that a missing value is said first.
  if (parser.given("-size") && !begins_with_number(size_text.c_str()))
    throw Error("-size: '" + size_text + "' is not a number");
  return true;
}

}  // namespace kgsparse
