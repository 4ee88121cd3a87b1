// Every host call of the layer whose failure the layer reports goes through
// this table. Each wrapper clears errno first, so the number the reporter
// shows belongs to the failing call and is never left over from an earlier
// one. Tests replace entries to make chosen calls fail.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>

// A program to start as a child process: in a process group of its own
// (a signal to the terminal's group reaches only its parent), with every
// signal at its default and none blocked, killed when the thread that
// started it ends (so a parent killed outright leaves no child behind), and
// descriptor i of the child a copy of fds[i] (-1: /dev/null). Every other
// descriptor of the parent must be close-on-exec.
struct ProcessStart {
  const char* path;    // the program's absolute name
  char* const* argv;
  const int* fds;
  int fd_count;
  int dir;             // descriptor of its working directory
};

struct HostCalls {
  std::FILE* (*fopen)(const char* path, const char* mode);
  int (*fclose)(std::FILE* stream);
  std::size_t (*fread)(void* buf, std::size_t size, std::size_t n,
                       std::FILE* stream);
  std::size_t (*fwrite)(const void* buf, std::size_t size, std::size_t n,
                        std::FILE* stream);
  int (*fseeko)(std::FILE* stream, off_t offset, int whence);
  off_t (*ftello)(std::FILE* stream);
  int (*fflush)(std::FILE* stream);
  int (*ftruncate)(int fd, off_t length);
  int (*access)(const char* path, int mode);
  int (*unlink)(const char* path);
  // Directory entries and durability, for the companions, which reach every
  // name through directory descriptors.
  int (*openat)(int dir, const char* path, int flags, mode_t mode);
  int (*mkdirat)(int dir, const char* path, mode_t mode);
  int (*renameat)(int from_dir, const char* from, int to_dir, const char* to);
  int (*unlinkat)(int dir, const char* path, int flags);
  int (*fsync)(int fd);
  int (*fdatasync)(int fd);
  int (*flock)(int fd, int operation);
  // Starting a program (see ProcessStart). Returns 0 with *pid set, or the
  // error number.
  int (*start_process)(const ProcessStart* start, pid_t* pid);
};

// The live table; starts out pointing at the C library.
extern HostCalls host_calls;
// The C library's own entries, for restoring the table.
extern const HostCalls host_calls_libc;

namespace host {

inline std::FILE* fopen(const char* path, const char* mode) {
  errno = 0;
  return host_calls.fopen(path, mode);
}
inline int fclose(std::FILE* s) {
  errno = 0;
  return host_calls.fclose(s);
}
inline std::size_t fread(void* b, std::size_t size, std::size_t n,
                         std::FILE* s) {
  errno = 0;
  return host_calls.fread(b, size, n, s);
}
inline std::size_t fwrite(const void* b, std::size_t size, std::size_t n,
                          std::FILE* s) {
  errno = 0;
  return host_calls.fwrite(b, size, n, s);
}
inline int fseeko(std::FILE* s, off_t off, int whence) {
  errno = 0;
  return host_calls.fseeko(s, off, whence);
}
inline off_t ftello(std::FILE* s) {
  errno = 0;
  return host_calls.ftello(s);
}
inline int fflush(std::FILE* s) {
  errno = 0;
  return host_calls.fflush(s);
}
inline int ftruncate(int fd, off_t len) {
  errno = 0;
  return host_calls.ftruncate(fd, len);
}
inline int access(const char* path, int mode) {
  errno = 0;
  return host_calls.access(path, mode);
}
inline int unlink(const char* path) {
  errno = 0;
  return host_calls.unlink(path);
}

inline int openat(int dir, const char* path, int flags, mode_t mode = 0) {
  errno = 0;
  return host_calls.openat(dir, path, flags, mode);
}
inline int mkdirat(int dir, const char* path, mode_t mode) {
  errno = 0;
  return host_calls.mkdirat(dir, path, mode);
}
inline int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  errno = 0;
  return host_calls.renameat(from_dir, from, to_dir, to);
}
inline int unlinkat(int dir, const char* path, int flags) {
  errno = 0;
  return host_calls.unlinkat(dir, path, flags);
}
inline int fsync(int fd) {
  errno = 0;
  return host_calls.fsync(fd);
}
inline int fdatasync(int fd) {
  errno = 0;
  return host_calls.fdatasync(fd);
}
inline int flock(int fd, int operation) {
  errno = 0;
  return host_calls.flock(fd, operation);
}

// Returns 0 or the error number, which errno holds too.
inline int start_process(const ProcessStart& start, pid_t& pid) {
  errno = 0;
  const int e = host_calls.start_process(&start, &pid);
  errno = e;
  return e;
}

}  // namespace host
