#include "run/mpi_training.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "util/atomic_file.h"
#include "util/error.h"
#include "util/whole_read.h"

namespace kgsparse {

namespace fs = std::filesystem;

namespace {

// The variable by which kgsparse-mpi knows it serves a kgsparse-run:
// "IN,OUT", the descriptors of the commands and of the replies, on the
// first process; "follow" on the others.
constexpr const char* kServeVariable = "KGSPARSE_MPI_SERVE";

int whole_variable(const char* name, int otherwise) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return otherwise;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return *end == '\0' && value >= 0 && value < (1L << 30) ? static_cast<int>(value) : otherwise;
}

std::string mpi_trainer(const std::string& programs) {
  std::string path = (fs::path(programs) / "kgsparse-mpi").string();
  if (!fs::exists(path)) path = (fs::path(programs).parent_path() / "kgsparse-mpi").string();
  if (!fs::exists(path))
    throw Error(ErrorKind::file, "kgsparse-mpi: not found beside kgsparse-run (" + programs +
                                      "): the trainer over MPI is built where CMake finds MPI");
  return path;
}

void write_all(int fd, const void* data, std::size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw Error("the training server: cannot hand it a job: " + system_reason());
    at += n;
    size -= static_cast<std::size_t>(n);
  }
}

struct Server {
  pid_t pid = -1;
  int commands = -1;
  int replies = -1;
};
Server server;
bool over_mpi = false;

// The server's end status, once it has ended.
int end_status() {
  int status = 0;
  while (waitpid(server.pid, &status, 0) < 0)
    if (errno != EINTR) return 1;
  server.pid = -1;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

void start_server(const std::string& program) {
  int commands[2], replies[2];
  if (pipe2(commands, O_CLOEXEC) != 0 || pipe2(replies, O_CLOEXEC) != 0)
    throw Error(ErrorKind::resources, "the training server: no pipe: " + system_reason());
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) throw Error(ErrorKind::resources, program + ": cannot start: " + system_reason());
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(125);
    // Its two ends stay open across the exec; kgsparse-run's do not.
    fcntl(commands[0], F_SETFD, 0);
    fcntl(replies[1], F_SETFD, 0);
    setenv(kServeVariable, (std::to_string(commands[0]) + "," + std::to_string(replies[1])).c_str(), 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(commands[0]);
  close(replies[1]);
  server = {pid, commands[1], replies[0]};
}

}  // namespace

MpiPlace mpi_place() {
  MpiPlace place;
  place.processes = whole_variable("OMPI_COMM_WORLD_SIZE", whole_variable("PMI_SIZE", 1));
  place.rank = whole_variable("OMPI_COMM_WORLD_RANK", whole_variable("PMI_RANK", 0));
  return place;
}

MpiTraining::MpiTraining(const MpiPlace& place, const std::string& programs, int partitions, bool search) {
  const std::string processes = std::to_string(place.processes) + " MPI processes";
  if (search) throw Error(ErrorKind::input, "--search: a search runs in one process, not on " + processes);
  if (partitions == 0)
    throw Error(ErrorKind::input, "kgsparse-run on " + processes + " trains partitioned: give --partitions P");
  const std::string program = mpi_trainer(programs);
  if (place.rank != 0) {
    setenv(kServeVariable, "follow", 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    throw Error(ErrorKind::resources, program + ": cannot start: " + system_reason());
  }
  // A server that ended is told by the missing reply, not by a signal.
  signal(SIGPIPE, SIG_IGN);
  start_server(program);
  over_mpi = true;
}

MpiTraining::~MpiTraining() {
  over_mpi = false;
  close(server.commands);
  close(server.replies);
  if (server.pid > 0) end_status();
}

bool trains_over_mpi() { return over_mpi; }

namespace {

// Hands the server a job of a kind it serves ("train" or "eval") and waits
// for the first process's exit status.
int serve_over_mpi(const std::string& kind, const std::vector<std::string>& args, const std::string& out_path,
                   const std::string& err_path) {
  // The logs made anew, as a step's are; the server writes on at their ends.
  close(create_streamed_file(out_path));
  if (err_path != out_path) close(create_streamed_file(err_path));
  std::string command = kind + '\0' + out_path + '\0' + err_path + '\0';
  for (const std::string& a : args) command += a + '\0';
  const std::uint64_t size = command.size();
  write_all(server.commands, &size, sizeof size);
  write_all(server.commands, command.data(), command.size());
  std::int32_t status = 0;
  if (read_all(server.replies, &status, sizeof status)) return status;
  // The server ended without a reply: the job ended.
  const int ended = server.pid > 0 ? end_status() : 1;
  return ended == 0 ? 1 : ended;
}

}  // namespace

int train_over_mpi(const std::vector<std::string>& args, const std::string& out_path, const std::string& err_path) {
  return serve_over_mpi("train", args, out_path, err_path);
}

int evaluate_over_mpi(const std::vector<std::string>& args, const std::string& out_path,
                      const std::string& err_path) {
  return serve_over_mpi("eval", args, out_path, err_path);
}

}  // namespace kgsparse
