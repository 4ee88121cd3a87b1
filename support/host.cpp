#include "host.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
}  // namespace

const HostCalls host_calls_libc = {
    &std::fopen, &std::fclose,  &std::fread,     &std::fwrite,
    &libc_fseeko, &libc_ftello, &std::fflush,    &libc_ftruncate,
    &libc_access, &libc_unlink,
    &libc_openat, &libc_mkdirat, &libc_renameat, &libc_unlinkat,
    &libc_fsync,  &libc_fdatasync, &libc_flock,
};

HostCalls host_calls = host_calls_libc;
