// The pause after a stretch of epochs (-pause-fd): the program that drives
// the trainer judges the saved epoch from the model sent here, without
// reading it back, and tells the trainer whether to go on. Going on is the
// run that -resume with a larger -epochs would continue from the
// checkpoint: the same draws, files, checkpoints and run.json.
#include <string>

#include "model/model_binary.h"
#include "model/train.h"
#include "util/error.h"
#include "util/pause_channel.h"

namespace kgsparse {

int Train::more_epochs_after(int epoch) {
  const int fd = settings.pause_fd;
  if (!send_text(fd, std::string(pause_word::kPaused) + " " + std::to_string(epoch) + "\n")) return 0;
  FILE* out = open_send_stream(fd);
  if (out == nullptr) throw Error(ErrorKind::resources, "-pause-fd: cannot send the model: " + system_reason());
  ModelBinaryShape shape;
  shape.epoch = epoch;
  shape.entities = entity_num;
  shape.relations = relation_num;
  shape.size = relation_dim;
  write_model_binary(out, shape, relation2vec, entity2vec, A_h, A_t);
  // A driver gone while the model went is a stop.
  if (std::fclose(out) != 0) return 0;
  const std::optional<std::string> answer = receive_line(fd);
  if (!answer || *answer == pause_word::kStop) return 0;
  const std::optional<int> epochs = continue_count(*answer);
  if (!epochs || *epochs <= settings.epochs)
    throw Error("-pause-fd: '" + *answer + "' is neither \"stop\" nor \"continue N\" with N above " +
                std::to_string(settings.epochs));
  return *epochs;
}

void Train::continue_to(int epochs) {
  settings.epochs = epochs;
  saver_->continue_to(epochs, settings, training_threads());
}

}  // namespace kgsparse
