// The walk of a directory FILE under -r: every regular file whose name
// matches a pattern, in sorted order, with its path relative to the
// directory walked, which its output keeps in OUTDIR.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace batch {

// find -name's default for model files.
inline constexpr char kDefaultNamePattern[] = "*.dat";

struct Walked {
  std::string path;      // the directory given, joined with relative
  std::string relative;  // "2025/01/01/t00.dat"
};

// A directory of the tree that could not be opened or listed. It is a
// result of the run like a file that failed, so it is handed back, never
// printed here.
struct Unreadable {
  std::string path;
  int error = 0;
};

// A directory not to walk into: OUTDIR, when it lies inside the tree.
struct SkipDir {
  bool any = false;
  dev_t dev = 0;
  ino_t ino = 0;
};

struct WalkFound {
  std::vector<Walked> files;
  std::vector<Unreadable> unreadable;
};

// Walks the directory `root` (a symbolic link given as root is followed,
// none below it is) through directory descriptors. Entries of each
// directory are taken in byte order of their names; a regular file is
// kept when `pattern` matches its name as find -name matches it (a
// leading dot is matched by wildcards too). Returns false only when root
// itself cannot be opened (errno set); unreadable directories below it
// are added to found.unreadable.
bool walk_tree(const std::string& root, const std::string& pattern, const SkipDir& skip,
               WalkFound& found);

}  // namespace batch
