#include "missing.h"

#include <sys/stat.h>
#include <sys/vfs.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace check {
namespace {

// File systems that create a file wherever access() grants writing the
// directory, and refuse it with access()'s own error elsewhere.
constexpr unsigned long kPlainFileSystems[] = {
    0xEF53,      // ext2, ext3, ext4
    0x01021994,  // tmpfs, devtmpfs
    0x858458F6,  // ramfs
    0x58465342,  // xfs
    0x9123683E,  // btrfs
    0x794C7630,  // overlay
    0xF2F52010,  // f2fs
    0x2FC12FC1,  // zfs
    0x6969,      // nfs
    0x0BD00BD0,  // lustre
    0x47504653,  // gpfs
};
constexpr unsigned long kProc = 0x9FA0;
constexpr unsigned long kSysfs = 0x62656572;

MissingPrediction opening_fails(int error) {
  MissingPrediction p;
  p.kelvoran = {true, 1, error, kOpenInputLine, 0, 0};
  return p;
}

MissingPrediction cannot_tell(MissingReason why) {
  MissingPrediction p;
  p.kelvoran.known = false;
  p.reason = why;
  return p;
}

// The directory a name (at most kLongestName characters) would be created
// in: "." for a bare name.
struct Directory {
  char path[kLongestName + 1];
  explicit Directory(const char* name) {
    std::size_t n = std::strlen(name);
    while (n > 1 && name[n - 1] == '/') --n;
    while (n > 0 && name[n - 1] != '/') --n;
    while (n > 1 && name[n - 1] == '/') --n;  // "a//b" lies in "a"
    if (n == 0) {
      std::strcpy(path, ".");
      return;
    }
    std::memcpy(path, name, n);
    path[n] = '\0';
  }
};

bool plain_file_system(unsigned long type) {
  for (unsigned long t : kPlainFileSystems)
    if (t == type) return true;
  return false;
}

// The exclusive create in an existing directory `dir`.
MissingPrediction create_in(const char* dir) {
  struct statfs fs;
  if (statfs(dir, &fs) != 0) return opening_fails(errno);
  const auto type = static_cast<unsigned long>(fs.f_type);
  // /proc looks a name up before it would create it, and finds nothing;
  // sysfs creates no files for anyone.
  if (type == kProc) return opening_fails(ENOENT);
  if (type == kSysfs) return opening_fails(EACCES);
  if (!plain_file_system(type)) return cannot_tell(MissingReason::file_system);
  if (faccessat(AT_FDCWD, dir, W_OK | X_OK, AT_EACCESS) != 0) return opening_fails(errno);
  MissingPrediction p;
  p.created = true;
  p.kelvoran = {true, 1, 217, read_statement(1), 1, 0};
  return p;
}

}  // namespace

MissingPrediction predict_missing(const char* name) {
  const Directory directory(name);
  const char* dir = directory.path;
  struct stat st;
  const bool trailing_slash = name[0] != '\0' && name[std::strlen(name) - 1] == '/';
  if (trailing_slash) {
    // Creating "x/" is refused as a directory once the path to x resolves.
    if (stat(dir, &st) != 0) return opening_fails(errno);
    return opening_fails(S_ISDIR(st.st_mode) ? EISDIR : ENOTDIR);
  }
  if (lstat(name, &st) == 0) {
    // A link to nothing: the exclusive create finds the link, and opening
    // it as an existing file fails as following it does. A name that
    // appeared meanwhile is no longer missing.
    if (stat(name, &st) == 0) return cannot_tell(MissingReason::changed);
    return opening_fails(errno);
  }
  // ENOTDIR, EACCES, ENAMETOOLONG, ELOOP on the path fail the create alike.
  if (errno != ENOENT) return opening_fails(errno);
  if (stat(dir, &st) != 0) return opening_fails(errno);
  if (!S_ISDIR(st.st_mode)) return opening_fails(ENOTDIR);
  return create_in(dir);
}

}  // namespace check
