// The binary copy of an epoch's four text files ("model.bern12"), which a
// run into an output folder (-output) saves with them, so that a model of millions of
// entities loads in seconds instead of minutes of parsing. It holds each
// value as its text reads back (rounded to six decimals), so a model loaded
// from it is the model loaded from the text, bit for bit.
//
// Layout, little-endian: the line "kgsparse model 2\n" padded with blanks
// to 32 bytes; then 64-bit integers: epoch, entities, relations, size, and
// the byte sizes of the four text files (relation, entity, head and tail
// matrix file); then the doubles of relation2vec (relations x size),
// entity2vec (entities x size), A_h and A_t (relations x size x size, each
// matrix row by row), as the text files list them; then the 64-bit
// checksum of those doubles.
//
// The copy stands for its text files only while they are the files it was
// written with: of the sizes it names, and none written or changed since it
// was put in place (its modification and change times, the last of which no
// one can set back, not later than the copy's change time; the trainer puts
// the copy in place after the text). A copy of other values than its
// checksum, or of the first layout (no checksum), is passed over too, and
// the text files serve.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "model/tables.h"

namespace kgsparse {

class Model;

struct ModelBinaryShape {
  std::int64_t epoch = 0;
  std::int64_t entities = 0;
  std::int64_t relations = 0;
  std::int64_t size = 0;
  std::array<std::int64_t, 4> text_bytes{};  // relation, entity, head and tail matrix files
};

// Writes the binary copy of the tables to out; the first entities (and
// relations) rows of size values are written, as the text files hold them.
void write_model_binary(FILE* out, const ModelBinaryShape& shape, const VectorTable& relation2vec,
                        const VectorTable& entity2vec, const MatrixTable& A_h, const MatrixTable& A_t);

// Reads the copy at path into model's tables, which have the counts and
// size of the model already, when its header gives that shape and epoch and
// the sizes of the text files at text_paths, none of those was written or
// changed after it, and its values match its checksum: true when read;
// false when the copy is absent, stale or of other values (said on
// standard error; the text files then serve). Throws Error naming path for a
// truncated copy or a value that is not finite.
bool read_model_binary(const std::string& path, int epoch, const std::array<std::string, 4>& text_paths,
                       Model& model);

// Reads a copy that write_model_binary wrote to a stream (a socket or a
// pipe) from in into model's tables, which have the shape of the model
// already; throws Error naming what for another shape or epoch, a stream
// that ends early, or values other than those of its checksum.
void read_model_binary_stream(FILE* in, const std::string& what, int epoch, Model& model);

}  // namespace kgsparse
