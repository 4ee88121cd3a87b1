#include "launch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern char** environ;

namespace batch {

namespace {

// dir + "/kelvoran" into path, if it is an executable file.
bool try_dir(std::string_view dir, char* path, std::size_t size) {
  constexpr std::string_view kName = "/kelvoran";
  std::size_t n = 0;
  if (dir.empty() || dir.front() != '/') {  // relative to where the batch started
    if (getcwd(path, size) == nullptr) return false;
    n = std::strlen(path);
    if (dir.empty()) dir = ".";
    if (n + 1 >= size) return false;
    path[n++] = '/';
  }
  if (n + dir.size() + kName.size() + 1 > size) return false;
  std::memcpy(path + n, dir.data(), dir.size());
  std::memcpy(path + n + dir.size(), kName.data(), kName.size() + 1);
  return access(path, X_OK) == 0;
}

}  // namespace

bool find_kelvoran(char* path, std::size_t size) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    const std::string_view exe(self, static_cast<std::size_t>(n));
    if (try_dir(exe.substr(0, exe.rfind('/')), path, size)) return true;
  }
  const char* env = std::getenv("PATH");
  std::string_view list = env != nullptr ? env : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = list.find(':');
    if (try_dir(list.substr(0, colon), path, size)) return true;
    if (colon == std::string_view::npos) return false;
    list.remove_prefix(colon + 1);
  }
}

int spawn_kelvoran(const Spawn& s, pid_t& pid) {
  // kelvoran reads its input through descriptor 3; one already at 3 is
  // moved away first, as a dup2 onto itself would leave it close-on-exec.
  int input = s.input;
  if (input == 3) {
    input = fcntl(s.input, F_DUPFD_CLOEXEC, 10);
    if (input < 0) return errno;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  int e = posix_spawn_file_actions_init(&actions);
  if (e != 0) return e;
  e = posix_spawnattr_init(&attr);
  if (e == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    e = posix_spawn_file_actions_adddup2(&actions, s.report, 1);
    if (e == 0) e = posix_spawn_file_actions_adddup2(&actions, s.errors, 2);
    if (e == 0) e = posix_spawn_file_actions_adddup2(&actions, input, 3);
    if (e == 0) e = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (e == 0) e = posix_spawn_file_actions_addfchdir_np(&actions, s.work_dir);
    if (e == 0)
      e = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETSIGDEF);
    if (e == 0) e = posix_spawnattr_setpgroup(&attr, 0);
    if (e == 0) e = posix_spawnattr_setsigmask(&attr, &none);
    if (e == 0) e = posix_spawnattr_setsigdefault(&attr, &all);
    char name[] = "kelvoran";
    char in[] = "/proc/self/fd/3";
    char* argv[] = {name, in, const_cast<char*>(s.output), nullptr};
    if (e == 0) e = posix_spawn(&pid, s.kelvoran, &actions, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (input != s.input) close(input);
  return e;
}

int wait_kelvoran(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return kWaitFailed;
  }
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace batch
