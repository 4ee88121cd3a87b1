/*
 * Handles every directory and file operation in OUTDIR through descriptors and *at calls, so names
 * are resolved relative to directories already opened. open_outdir creates and opens OUTDIR, and
 * open_holder opens the directory that holds a nested output. File helpers refuse non-regular
 * files and rename only over regular ones. Each run gets a private work directory whose name
 * matches a lock file under `locks`. The run holds that lock file with flock for as long as the
 * directory exists, and remove_abandoned_work_dirs deletes only the directories whose lock it can
 * take.
 */
#include "outdir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host.h"

namespace batch {

namespace {

// O_NOFOLLOW makes opening fail when the name is a symbolic link. O_DIRECTORY rejects anything
// that is not a directory.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// errno of a failed call, or the error of a syscall that returned nonzero.
int sync_dir(int dir, bool sync) {
  // With sync off, this reports success without calling fsync.
  return !sync || host::fsync(dir) == 0 ? 0 : errno;
}

}  // namespace

UniqueFd open_outdir(const std::string& path, bool sync) {
  if (path.empty()) {
    errno = ENOENT;
    return UniqueFd();
  }
  // Each missing component is made and its parent synced, so that a crash
  // never loses a directory that holds files counted as done.
  UniqueFd dir(host::openat(AT_FDCWD, path[0] == '/' ? "/" : ".", kDirFlags));
  std::size_t start = 0;
  while (dir && start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(start, end - start);
    start = end + 1;
    // Empty components, from "//" or a trailing slash, are skipped. For "a/b/", "b" still counts
    // as the last component, because start then equals the path length.
    if (name.empty()) continue;
    // Only OUTDIR itself must not be a link; its parents may be.
    const bool last = start >= path.size();
    const bool made = host::mkdirat(dir.get(), name.c_str(), 0777) == 0;
    if (!made && errno != EEXIST) return UniqueFd();
    // OUTDIR's own entry is synced even when it was there: a run with
    // --no-sync may have made it, and this run counts files in it as done.
    if ((made || last) && sync_dir(dir.get(), sync) != 0) return UniqueFd();
    // Parent components are opened through links, but the final component is opened with
    // O_NOFOLLOW.
    dir = UniqueFd(host::openat(dir.get(), name.c_str(), last ? kDirFlags : kDirFlags & ~O_NOFOLLOW));
  }
  return dir;
}

UniqueFd open_dir(int parent, const char* name, bool create, bool sync) {
  if (create) {
    if (host::mkdirat(parent, name, 0777) != 0 && errno != EEXIST) return UniqueFd();
    if (sync_dir(parent, sync) != 0) return UniqueFd();
  }
  return UniqueFd(host::openat(parent, name, kDirFlags));
}

// For a name such as "2025/01/t00.dat", the result is base/2025/01; the leaf is not opened. With
// create, each missing directory is made and its parent synced. A name without '/' yields base
// itself.
UniqueFd open_holder(int base, std::string_view name, bool create, bool sync) {
  UniqueFd dir(host::openat(base, ".", kDirFlags));
  for (std::size_t slash; dir && (slash = name.find('/')) != std::string_view::npos;) {
    const std::string component(name.substr(0, slash));
    name.remove_prefix(slash + 1);
    if (component.empty()) continue;
    dir = open_dir(dir.get(), component.c_str(), create, sync);
  }
  return dir;
}

// rfind returns npos when there is no slash, and npos + 1 wraps to 0, so the whole name is
// returned.
std::string leaf_of(std::string_view name) { return std::string(name.substr(name.rfind('/') + 1)); }

UniqueFd open_regular(int dir, const char* name) {
  // O_NONBLOCK keeps open from hanging on a FIFO, which the S_ISREG check then rejects with
  // EINVAL.
  UniqueFd fd(host::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat st;
  if (fd && fstat(fd.get(), &st) == 0 && !S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return UniqueFd();
  }
  return fd;
}

UniqueFd create_file(int dir, const char* name) {
  return UniqueFd(host::openat(dir, name, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
}

bool exists_at(int dir, const char* name) {
  struct stat st;
  return fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

int move_regular(int from_dir, const char* from, int to_dir, const char* to, bool sync, bool sync_source) {
  struct stat st;
  // A directory, link or other non-regular entry at the target is reported as EEXIST. A regular
  // file at the target is replaced by the rename.
  if (fstatat(to_dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) return EEXIST;
  if (host::renameat(from_dir, from, to_dir, to) != 0) return errno;
  // The target directory is synced first. The source directory is synced only on request, when its
  // lost entry also has to survive a crash.
  if (const int e = sync_dir(to_dir, sync); e != 0) return e;
  return sync_source ? sync_dir(from_dir, sync) : 0;
}

const std::string* first_not_regular(int holder, const File& file) {
  for (const std::string* name : {&file.output, &file.report}) {
    struct stat st;
    // Each name is checked by its leaf inside holder, and a missing entry is not reported. With no
    // holder (holder < 0) the result is null.
    if (holder >= 0 && fstatat(holder, leaf_of(*name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(st.st_mode))
      return name;
  }
  return nullptr;
}

int forget_failure(int outdir, const File& file, bool sync) {
  // Nothing is created or synced here; a missing failed/ directory or holder is handled just
  // below.
  const UniqueFd failed = open_dir(outdir, kFailedDir.data(), false, false);
  const UniqueFd holder = failed ? open_holder(failed.get(), file.output, false, false) : UniqueFd();
  // No failed/ of its own holds nothing of this batch's to remove.
  if (!holder) return errno == ENOENT || errno == ELOOP || errno == ENOTDIR ? 0 : errno;
  bool removed = false;
  for (const std::string* name : {&file.output, &file.report, &file.errors}) {
    const std::string leaf = leaf_of(*name);
    struct stat st;
    // Entries that are missing or not regular files are left in place.
    if (fstatat(holder.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (host::unlinkat(holder.get(), leaf.c_str(), 0) != 0) return errno;
    removed = true;
  }
  // The holder is synced only when something was actually removed.
  return removed ? sync_dir(holder.get(), sync) : 0;
}

namespace {

std::string random_work_name() {
  unsigned char r[6];
  // A short or failed getrandom gives "", which make_work_dir returns as its own failure.
  if (getrandom(r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) return "";
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = std::string(kHiddenPrefix) + ".";
  // The name is the hidden prefix, a dot and 6 characters drawn from 62 letters and digits.
  for (unsigned char c : r) name += kLetters[c % 62];
  return name;
}

// Removes everything in the directory dir_fd.
int empty_dir(int dir_fd) {
  // A duplicate is given to fdopendir because closedir closes the descriptor it owns, and the
  // caller's dir_fd must stay open.
  const int listing = dup(dir_fd);
  DIR* dir = listing < 0 ? nullptr : fdopendir(listing);
  if (dir == nullptr) {
    if (listing >= 0) close(listing);
    return errno;
  }
  int error = 0;
  // Flag 0 makes unlinkat remove only non-directories. Removal carries on past failures, and the
  // first error is the one returned.
  while (const dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0 &&
        host::unlinkat(dir_fd, e->d_name, 0) != 0 && error == 0)
      error = errno;
  }
  closedir(dir);
  return error;
}

// Removes the work directory name in outdir, if it is the directory dir_fd.
int remove_dir(int outdir, const std::string& name, int dir_fd) {
  int error = empty_dir(dir_fd);
  struct stat by_fd, by_name;
  // The name is removed only while it still refers to the directory held by dir_fd, so an entry
  // that someone else put under that name is left alone.
  if (fstat(dir_fd, &by_fd) == 0 && fstatat(outdir, name.c_str(), &by_name, AT_SYMLINK_NOFOLLOW) == 0 &&
      by_fd.st_dev == by_name.st_dev && by_fd.st_ino == by_name.st_ino &&
      host::unlinkat(outdir, name.c_str(), AT_REMOVEDIR) != 0 && error == 0)
    error = errno;
  return error;
}

}  // namespace

WorkDir make_work_dir(int outdir, int locks) {
  WorkDir made;
  // Each name clash, whether on the lock file or on the directory, uses up one of the 100
  // attempts.
  for (int attempt = 0; attempt < 100; ++attempt) {
    made.name = random_work_name();
    if (made.name.empty()) return made;
    // The lock file is created exclusively and flocked before the directory exists. A sweeping run
    // therefore never finds a work directory whose lock it can take while this run is alive.
    made.lock = UniqueFd(host::openat(locks, made.name.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!made.lock && errno == EEXIST) continue;
    if (!made.lock || host::flock(made.lock.get(), LOCK_EX | LOCK_NB) != 0) return made;
    // If mkdir fails, the lock file is removed, and errno is saved across that removal. On EEXIST
    // another name is tried.
    if (host::mkdirat(outdir, made.name.c_str(), 0700) != 0) {
      const int e = errno;
      host::unlinkat(locks, made.name.c_str(), 0);
      errno = e;
      if (e == EEXIST) continue;
      return made;
    }
    // Another user who can write in OUTDIR may have put something of
    // theirs in its place meanwhile: only our own, private directory will do.
    made.dir = UniqueFd(host::openat(outdir, made.name.c_str(), kDirFlags));
    struct stat st;
    if (!made.dir) {
      const int e = errno;
      host::unlinkat(outdir, made.name.c_str(), AT_REMOVEDIR);
      host::unlinkat(locks, made.name.c_str(), 0);
      errno = e;
    } else if (fstat(made.dir.get(), &st) != 0 || st.st_uid != geteuid() || fchmod(made.dir.get(), 0700) != 0) {
      made.dir.reset();
      errno = EPERM;
    }
    return made;
  }
  // After 100 clashes the function gives up and reports EEXIST.
  errno = EEXIST;
  return made;
}

int remove_work_dir(int outdir, int locks, WorkDir& work_dir) {
  int error = remove_dir(outdir, work_dir.name, work_dir.dir.get());
  // The lock file is removed only if the directory was removed cleanly, so a leftover directory
  // keeps its lock file and can still be found by a later sweep. Closing lock releases the flock.
  if (error == 0 && host::unlinkat(locks, work_dir.name.c_str(), 0) != 0) error = errno;
  work_dir.dir.reset();
  work_dir.lock.reset();
  return error;
}

void remove_abandoned_work_dirs(int outdir, int locks) {
  const int listing = dup(outdir);
  DIR* dir = listing < 0 ? nullptr : fdopendir(listing);
  if (dir == nullptr) {
    if (listing >= 0) close(listing);
    return;
  }
  const std::string prefix = std::string(kHiddenPrefix) + ".";
  while (const dirent* e = readdir(dir)) {
    // Entries without the hidden prefix and a dot are not work directories and are skipped.
    if (!std::string_view(e->d_name).starts_with(prefix)) continue;
    // Without its lock file it is no run's of this kind: left alone.
    WorkDir abandoned{e->d_name, UniqueFd(), UniqueFd(host::openat(locks, e->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC))};
    // A run that is still alive holds its flock, so LOCK_NB fails and its directory is skipped. A
    // failed open or flock is not reported.
    if (!abandoned.lock || host::flock(abandoned.lock.get(), LOCK_EX | LOCK_NB) != 0) continue;
    abandoned.dir = UniqueFd(host::openat(outdir, e->d_name, kDirFlags));
    if (abandoned.dir) remove_work_dir(outdir, locks, abandoned);
  }
  closedir(dir);
}

}  // namespace batch
