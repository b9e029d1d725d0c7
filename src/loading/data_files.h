// The files of a data folder, named once for everything that reads, writes
// or fingerprints them: the trainer's seven inputs and the held-out splits
// that the tools add.
#pragma once

#include <array>
#include <string>

namespace kgsparse {

namespace data_file {

inline constexpr char kEntityIds[] = "entity2id.txt";
inline constexpr char kRelationIds[] = "relation2id.txt";
inline constexpr char kTrain[] = "train.txt";
inline constexpr char kValid[] = "valid.txt";
inline constexpr char kTest[] = "test.txt";
inline constexpr char kHeadPatterns[] = "set_num_l.txt";
inline constexpr char kTailPatterns[] = "set_num_r.txt";
inline constexpr char kEntityStart[] = "entity2vec.bern";
inline constexpr char kRelationStart[] = "relation2vec.bern";
// Start matrices, read by the trainer with -start-matrices only.
inline constexpr char kHeadMatrixStart[] = "A_h.start";
inline constexpr char kTailMatrixStart[] = "A_t.start";

// The trainer's inputs, in the order of their fingerprint.
inline constexpr std::array<const char*, 7> kTrainerInputs = {kEntityIds,    kRelationIds, kTrain,        kHeadPatterns,
                                                              kTailPatterns, kEntityStart, kRelationStart};

// The files made from the ids and the training triples, which a new import
// of other data makes stale.
inline constexpr std::array<const char*, 6> kMadeFromTheTriples = {
    kHeadPatterns, kTailPatterns, kEntityStart, kRelationStart, kHeadMatrixStart, kTailMatrixStart};

// The path of file name in folder.
inline std::string path(const std::string& folder, const char* name) { return folder + "/" + name; }

}  // namespace data_file

}  // namespace kgsparse
