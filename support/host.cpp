#include "host.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace {
// fseeko and ftello may be macros or overloads; pin the exact signatures.
int libc_fseeko(std::FILE* s, off_t off, int whence) {
  return ::fseeko(s, off, whence);
}
off_t libc_ftello(std::FILE* s) { return ::ftello(s); }
int libc_ftruncate(int fd, off_t len) { return ::ftruncate(fd, len); }
int libc_access(const char* p, int m) { return ::access(p, m); }
int libc_unlink(const char* p) { return ::unlink(p); }
int libc_openat(int d, const char* p, int f, mode_t m) { return ::openat(d, p, f, m); }
int libc_mkdirat(int d, const char* p, mode_t m) { return ::mkdirat(d, p, m); }
int libc_renameat(int fd, const char* f, int td, const char* t) {
  return ::renameat(fd, f, td, t);
}
int libc_unlinkat(int d, const char* p, int f) { return ::unlinkat(d, p, f); }
int libc_fsync(int fd) { return ::fsync(fd); }
int libc_fdatasync(int fd) { return ::fdatasync(fd); }
int libc_flock(int fd, int op) { return ::flock(fd, op); }

// In the child, between fork and exec: only calls that are safe after a
// fork of a threaded process. Returns the error that stops the exec.
int become(const ProcessStart& s, pid_t parent) {
  if (setpgid(0, 0) != 0) return errno;
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return errno;
  // The parent may have ended before the line above: then nothing would
  // ever send the signal.
  if (getppid() != parent) return ESRCH;
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &fallback, nullptr);
  sigset_t none;
  sigemptyset(&none);
  if (sigprocmask(SIG_SETMASK, &none, nullptr) != 0) return errno;
  // Every descriptor first above the range it fills, so that none is
  // overwritten before it is copied.
  int moved[16];
  if (s.fd_count > 16) return EINVAL;
  for (int i = 0; i < s.fd_count; ++i) {
    const int fd = s.fds[i] >= 0 ? s.fds[i] : ::open("/dev/null", O_RDWR | O_CLOEXEC);
    moved[i] = fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, s.fd_count);
    if (moved[i] < 0) return errno;
  }
  for (int i = 0; i < s.fd_count; ++i)
    if (dup2(moved[i], i) != i) return errno;
  if (fchdir(s.dir) != 0) return errno;
  execve(s.path, s.argv, environ);
  return errno;
}

int libc_start_process(const ProcessStart* s, pid_t* pid) {
  // The child tells why it could not run the program through this pipe,
  // which its exec closes.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) {
    const int e = become(*s, parent);
    (void)!::write(report[1], &e, sizeof e);
    _exit(127);
  }
  const int fork_error = errno;
  ::close(report[1]);
  if (child < 0) {
    ::close(report[0]);
    return fork_error;
  }
  int e = 0;
  ssize_t n;
  while ((n = ::read(report[0], &e, sizeof e)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof e)) {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return e;
  }
  *pid = child;
  return 0;
}
}  // namespace

const HostCalls host_calls_libc = {
    &std::fopen, &std::fclose,  &std::fread,     &std::fwrite,
    &libc_fseeko, &libc_ftello, &std::fflush,    &libc_ftruncate,
    &libc_access, &libc_unlink,
    &libc_openat, &libc_mkdirat, &libc_renameat, &libc_unlinkat,
    &libc_fsync,  &libc_fdatasync, &libc_flock,
    &libc_start_process,
};

HostCalls host_calls = host_calls_libc;
