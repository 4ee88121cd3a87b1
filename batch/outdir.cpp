#include "outdir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace batch {

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

int open_outdir(const char* path) {
  char partial[4096];
  const std::size_t length = std::strlen(path);
  if (length == 0 || length >= sizeof partial) {
    errno = length == 0 ? ENOENT : ENAMETOOLONG;
    return -1;
  }
  std::memcpy(partial, path, length + 1);
  for (std::size_t i = 1; i <= length; ++i) {
    if (partial[i] != '/' && partial[i] != '\0') continue;
    const char kept = partial[i];
    partial[i] = '\0';
    if (mkdir(partial, 0777) != 0 && errno != EEXIST) return -1;
    partial[i] = kept;
  }
  return open(path, kDirFlags);
}

int open_dir(int parent, const char* name, bool create) {
  if (create) mkdirat(parent, name, 0777);
  return openat(parent, name, kDirFlags);
}

int open_regular(int dir, const char* name) {
  const int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    return -1;
  }
  return fd;
}

int create_file(int dir, const char* name) {
  return openat(dir, name, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
}

bool exists_at(int dir, const char* name) {
  struct stat st;
  return fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool move_regular(int from_dir, const char* from, int to_dir, const char* to) {
  struct stat st;
  if (fstatat(to_dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) return false;
  return renameat(from_dir, from, to_dir, to) == 0;
}

const char* first_not_regular(int outdir, const File& file) {
  for (const char* name : {file.name.data(), static_cast<const char*>(file.report)}) {
    struct stat st;
    if (fstatat(outdir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) return name;
  }
  return nullptr;
}

void forget_failure(int outdir, const File& file) {
  const int failed = open_dir(outdir, kFailedDir.data(), false);
  if (failed < 0) return;
  for (const char* name : {file.name.data(), static_cast<const char*>(file.report),
                           static_cast<const char*>(file.errors)}) {
    struct stat st;
    if (fstatat(failed, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      unlinkat(failed, name, 0);
  }
  close(failed);
}

int make_work_dir(int outdir, char (&name)[32]) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char r[6];
    if (getrandom(r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) return -1;
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    char suffix[7];
    for (int i = 0; i < 6; ++i) suffix[i] = kLetters[r[i] % 62];
    suffix[6] = '\0';
    std::snprintf(name, sizeof name, "%.*s.%s", static_cast<int>(kHiddenPrefix.size()),
                  kHiddenPrefix.data(), suffix);
    if (mkdirat(outdir, name, 0700) != 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    // Another user who can write in OUTDIR may have put something of
    // theirs in its place meanwhile: only our own, private directory will do.
    const int fd = openat(outdir, name, kDirFlags);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && st.st_uid == geteuid() && fchmod(fd, 0700) == 0)
      return fd;
    if (fd >= 0) close(fd);
    errno = EPERM;
    return -1;
  }
  errno = EEXIST;
  return -1;
}

void remove_work_dir(int outdir, const char* name, int work) {
  const int listing = dup(work);
  DIR* dir = listing < 0 ? nullptr : fdopendir(listing);
  if (dir != nullptr) {
    while (const dirent* e = readdir(dir)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        unlinkat(work, e->d_name, 0);
    }
    closedir(dir);
  } else if (listing >= 0) {
    close(listing);
  }
  // Only our own directory: the descriptor's, if the name still leads to it.
  struct stat by_fd, by_name;
  if (fstat(work, &by_fd) == 0 && fstatat(outdir, name, &by_name, AT_SYMLINK_NOFOLLOW) == 0 &&
      by_fd.st_dev == by_name.st_dev && by_fd.st_ino == by_name.st_ino)
    unlinkat(outdir, name, AT_REMOVEDIR);
}

}  // namespace batch
