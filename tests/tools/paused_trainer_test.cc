// kgsparse-run's side of the trainer that pauses, held to a stand-in
// trainer (a shell script) that misbehaves on purpose: a trainer that ends,
// dies or sends half a model is no pause, and its status is the step's; a
// wrong pause is an error; the end of the run tells a paused trainer
// "stop" and closes the socket, so that nothing waits for good.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "model/model.h"
#include "run/paused_trainer.h"
#include "support/fixture.h"
#include "util/error.h"

using namespace kgsparse;

namespace {

// A stand-in trainer: body runs with $fd the socket (the last argument).
std::string script(const TempDir& dir, const std::string& body) {
  const std::string path = dir.path() + "/trainer.sh";
  dir.write("trainer.sh", "#!/bin/bash\nfor fd; do :; done\n" + body + "\n");
  chmod(path.c_str(), 0755);
  return path;
}

TEST(PausedTrainer, ATrainerThatEndsDiesOrSendsHalfAModelIsNoPause) {
  struct Case {
    const char* what;
    std::string body;
    int status;
  };
  const Case cases[] = {
      {"ends at once", "exit 0", 0},
      {"fails", "echo 'kgsparse: error: no' >&2; exit 1", 1},
      {"is killed", "kill -9 $$", 128 + 9},
      {"sends half a model", "printf 'paused 3\\nkgsparse model 2' >&$fd; exit 3", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    PausedTrainer trainer(script(dir, c.body), {"-epochs", "4"}, dir.path() + "/out", dir.path() + "/err");
    Model model;
    model.assign(3, 1, 2, nullptr);
    EXPECT_FALSE(trainer.wait_paused(3, model));
    EXPECT_EQ(trainer.finish(), c.status);
    EXPECT_EQ(trainer.finish(), c.status);  // once ended, the same
  }
}

TEST(PausedTrainer, APauseAfterAnotherEpochIsAnError) {
  TempDir dir;
  PausedTrainer trainer(
      script(dir, "printf 'paused 5\\n' >&$fd; read -u $fd answer; echo \"$answer\" > " + dir.path() + "/said"), {},
      dir.path() + "/out", dir.path() + "/err");
  Model model;
  try {
    trainer.wait_paused(3, model);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("the trainer said 'paused 5' where it should pause after epoch 3"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(trainer.finish(), 0);
  EXPECT_EQ(dir.read("said"), "stop\n");
}

// The end of the run, by finish or by the trainer's owner going away:
// "stop" reaches a trainer that waits for an answer, and the socket closes.
TEST(PausedTrainer, TheEndSaysStopAndClosesTheSocket) {
  for (bool by_finish : {true, false}) {
    SCOPED_TRACE(by_finish ? "finish" : "destructor");
    TempDir dir;
    const std::string body =
        "read -u $fd answer; echo \"$answer\" > " + dir.path() + "/said; cat <&$fd > /dev/null; echo closed >> " +
        dir.path() + "/said";
    {
      PausedTrainer trainer(script(dir, body), {}, dir.path() + "/out", dir.path() + "/err");
      if (by_finish) {
        EXPECT_EQ(trainer.finish(), 0);
      }
    }
    EXPECT_EQ(dir.read("said"), "stop\nclosed\n");
  }
}

}  // namespace
