/*
 * Finds and runs the kelvoran program for one model file. find_kelvoran looks first in the
 * directory of the running executable, then in each PATH entry, and returns an absolute path so
 * the child's working directory cannot change which program runs. run_kelvoran hands the Spawn
 * descriptors to host::start_process and collects the child's standard error through a pipe. It
 * reads that pipe until the child closes its end, then reaps the child and records the exit status
 * or the ending signal in Ended.
 */
#include "launch.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "host.h"
#include "unique_fd.h"

namespace batch {

namespace {

// dir + "/kelvoran", absolute, if it is an executable file.
std::string try_dir(std::string_view dir) {
  std::string path;
  // A relative or empty entry is resolved against the current directory; for example, "bin"
  // becomes "<cwd>/bin/kelvoran".
  if (dir.empty() || dir.front() != '/') {  // relative to where the batch started
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return "";
    path = std::string(cwd) + "/";
    if (dir.empty()) dir = ".";
  }
  path += dir;
  path += "/kelvoran";
  return access(path.c_str(), X_OK) == 0 ? path : "";
}

// Reads fd to its end, keeping the first kErrorsKept bytes.
int read_all(int fd, std::string& text) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) return 0;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // Reading goes on after the limit so the child never blocks on a full pipe. Once text holds
    // kErrorsKept bytes, the bound below is 0 and the rest is discarded.
    text.append(buffer, std::min(static_cast<std::size_t>(n), kErrorsKept - std::min(kErrorsKept, text.size())));
  }
}

}  // namespace

std::string find_kelvoran() {
  char self[4096];
  // One byte is left free because readlink does not write a terminating NUL; n bytes of self are
  // used as a string_view.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    const std::string_view exe(self, static_cast<std::size_t>(n));
    if (std::string path = try_dir(exe.substr(0, exe.rfind('/'))); !path.empty()) return path;
  }
  const char* env = std::getenv("PATH");
  std::string_view list = env != nullptr ? env : "/usr/local/bin:/usr/bin:/bin";
  for (;;) {
    const std::size_t colon = list.find(':');
    if (std::string path = try_dir(list.substr(0, colon)); !path.empty()) return path;
    // The last PATH entry has no colon after it, so it is tried before the search gives up with an
    // empty string.
    if (colon == std::string_view::npos) return "";
    list.remove_prefix(colon + 1);
  }
}

int run_kelvoran(const Spawn& s, Ended& ended) {
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return errno;
  UniqueFd errors(pipe_ends[0]);
  UniqueFd errors_end(pipe_ends[1]);
  char name[] = "kelvoran";
  char in[] = "/proc/self/fd/3";
  char* argv[] = {name, in, const_cast<char*>(s.output), nullptr};
  // Following launch.h, fd 1 is the report, fd 2 is the pipe's write end and fd 3 is the model
  // file, which matches the "/proc/self/fd/3" argument.
  const int fds[] = {-1, s.report, errors_end.get(), s.input};
  const ProcessStart start = {s.kelvoran->c_str(), argv, fds, 4, s.work_dir};
  pid_t pid = 0;
  if (const int e = host::start_process(start, pid); e != 0) return e;
  // The child's copy is all that keeps the pipe open: its end is the end.
  errors_end.reset();
  // The pipe is drained before waitpid, so a chatty child cannot deadlock against a parent that is
  // waiting.
  ended.error = read_all(errors.get(), ended.errors);
  int status = 0;
  // waitpid is retried when a signal interrupts it; any other failure is recorded in ended.error,
  // which replaces a read error.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      ended.error = errno;
      break;
    }
  }
  // For example, a child killed by SIGKILL (9) gives status -9, and exit(3) gives 3.
  ended.status = WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
  return 0;
}

}  // namespace batch
