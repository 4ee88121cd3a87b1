#include "tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host.h"
#include "unique_fd.h"

namespace batch {

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;

struct Entry {
  std::string name;
  bool directory = false;
};

// The entries of the open directory `dir` that the walk goes on with:
// directories and matching regular files, sorted. Symbolic links and
// anything else are left out. Returns 0 or the error number.
int list_directory(int dir, const std::string& pattern, const SkipDir& skip,
                   std::vector<Entry>& entries) {
  UniqueFd listing(host::openat(dir, ".", kDirFlags));
  if (!listing) return errno;
  DIR* stream = fdopendir(listing.get());
  if (stream == nullptr) return errno;
  listing.release();
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* e = readdir(stream);
    if (e == nullptr) {
      error = errno;
      break;
    }
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st;
    if (fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    if (S_ISDIR(st.st_mode)) {
      if (!(skip.any && st.st_dev == skip.dev && st.st_ino == skip.ino))
        entries.push_back({e->d_name, true});
    } else if (S_ISREG(st.st_mode) && fnmatch(pattern.c_str(), e->d_name, 0) == 0) {
      entries.push_back({e->d_name, false});
    }
  }
  closedir(stream);
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return error;
}

std::string joined(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  return a.back() == '/' ? a + b : a + "/" + b;
}

// Walks the open directory `dir`, which is `relative` below root.
void walk_directory(int dir, const std::string& root, const std::string& relative,
                    const std::string& pattern, const SkipDir& skip, WalkFound& found) {
  std::vector<Entry> entries;
  if (const int e = list_directory(dir, pattern, skip, entries); e != 0) {
    found.unreadable.push_back({joined(root, relative), e});
    return;
  }
  for (const Entry& entry : entries) {
    const std::string below = joined(relative, entry.name);
    if (!entry.directory) {
      found.files.push_back({joined(root, below), below});
      continue;
    }
    // Never through a symbolic link put in its place since the listing.
    UniqueFd child(host::openat(dir, entry.name.c_str(), kDirFlags | O_NOFOLLOW));
    if (!child)
      found.unreadable.push_back({joined(root, below), errno});
    else
      walk_directory(child.get(), root, below, pattern, skip, found);
  }
}

}  // namespace

bool walk_tree(const std::string& root, const std::string& pattern, const SkipDir& skip,
               WalkFound& found) {
  UniqueFd dir(host::openat(AT_FDCWD, root.c_str(), kDirFlags));
  if (!dir) return false;
  walk_directory(dir.get(), root, "", pattern, skip, found);
  return true;
}

}  // namespace batch
