#include "leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "files.h"
#include "host.h"
#include "shard.h"
#include "unique_fd.h"

namespace batch {

namespace {

// Room for a name: 255 bytes, less a margin for the hash's form.
constexpr std::size_t kLongestLockName = 240;

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The names in dir that begin with prefix.
std::vector<std::string> names_with(int dir, const std::string& prefix) {
  std::vector<std::string> names;
  UniqueFd listing(host::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* stream = listing ? fdopendir(listing.get()) : nullptr;
  if (stream == nullptr) return names;
  listing.release();
  while (const dirent* e = readdir(stream))
    if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) names.emplace_back(e->d_name);
  closedir(stream);
  return names;
}

// Empties and removes the work directory `name`, whose lock fd holds.
void remove_held_work_dir(int outdir, const std::string& name, int fd) {
  for (const std::string& entry : names_with(fd, ""))
    if (entry != "." && entry != "..") host::unlinkat(fd, entry.c_str(), 0);
  if (still_named(outdir, name, fd)) host::unlinkat(outdir, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

std::string lock_name(std::string_view output) {
  std::string name;
  for (const char c : output) {
    if (c == '%') name += "%25";
    else if (c == '/') name += "%2F";
    else name += c;
  }
  if (name.size() <= kLongestLockName) return name;
  char hashed[40];
  std::snprintf(hashed, sizeof hashed, "%%%016llx", static_cast<unsigned long long>(name_hash(output)));
  return hashed;
}

bool still_named(int dir, const std::string& name, int fd) {
  struct stat held, named;
  return fstat(fd, &held) == 0 && fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         same_file(held, named);
}

std::string work_dir_prefix() { return std::string(kHiddenPrefix) + "."; }

bool hold_work_dir(int outdir, const std::string& name, int fd) {
  if (host::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
  if (still_named(outdir, name, fd)) return true;
  errno = ENOENT;
  return false;
}

int sweep_work_dirs(int outdir) {
  int removed = 0;
  for (const std::string& name : names_with(outdir, work_dir_prefix())) {
    UniqueFd fd(host::openat(outdir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!fd || fstat(fd.get(), &st) != 0 || st.st_uid != geteuid()) continue;
    // Held: its run is alive, or a child of a killed one still writes there.
    if (host::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (!still_named(outdir, name, fd.get())) continue;
    remove_held_work_dir(outdir, name, fd.get());
    ++removed;
  }
  return removed;
}

}  // namespace batch
