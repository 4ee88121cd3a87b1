#include "listing.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "names0.h"
#include "shard.h"
#include "tree_walk.h"

namespace batch {

namespace {

// A directory that could not be read: a result of its own.
File unreadable(const Options& options, std::string path, int error) {
  File f;
  f.path = std::move(path);
  f.outcome = options.check ? Outcome::differs : Outcome::failed;
  f.reason = {"cannot read the directory", error};
  return f;
}

// Whether the directory `root` is `outdir` or lies inside it, where the
// run writes: its outputs would be walked as model files the next time.
bool inside_outdir(const std::string& root, const std::string& outdir) {
  char* r = realpath(root.c_str(), nullptr);
  char* o = realpath(outdir.c_str(), nullptr);
  bool inside = false;
  if (r != nullptr && o != nullptr) {
    const std::string_view a = r, b = o;
    inside = a == b || (a.starts_with(b) && (b == "/" || a[b.size()] == '/'));
  }
  std::free(r);
  std::free(o);
  return inside;
}

// The trees and single files one name gives.
struct Lister {
  Lister(const Options& o, Reporter& r) : options(o), reporter(r) {}
  const Options& options;
  Reporter& reporter;
  SkipDir skip;
  std::vector<File> singles;  // in order, with the walked ones after
  std::vector<WalkFound> trees;
  std::vector<std::size_t> tree_at;  // where each tree's files go among the singles
  int conflicts = 0;

  void add(std::string path) {
    struct stat st;
    if (!options.recursive || stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      singles.push_back(file_for(std::move(path)));
      return;
    }
    if (inside_outdir(path, options.outdir)) {
      reporter.say("the tree " + path + " is OUTDIR " + options.outdir + " or lies inside it, where the run writes");
      ++conflicts;
      return;
    }
    WalkFound found;
    if (!walk_tree(path, options.name_pattern, skip, found)) {
      singles.push_back(unreadable(options, std::move(path), errno));
      return;
    }
    tree_at.push_back(singles.size());
    trees.push_back(std::move(found));
  }

  // Every file in order, each tree's in the place of its directory.
  void take(std::vector<File>& files) {
    // Without trees the list is taken whole: a long list is never held twice.
    if (trees.empty() && files.empty()) return files.swap(singles);
    std::size_t total = singles.size();
    for (const WalkFound& t : trees) total += t.files.size() + t.unreadable.size();
    files.reserve(files.size() + total);
    std::size_t next = 0;
    for (std::size_t t = 0; t <= trees.size(); ++t) {
      const std::size_t end = t < trees.size() ? tree_at[t] : singles.size();
      for (; next < end; ++next) files.push_back(std::move(singles[next]));
      if (t == trees.size()) break;
      for (Walked& w : trees[t].files) {
        File& f = files.emplace_back();
        f.path = std::move(w.path);
        f.output = std::move(w.relative);
        name_reports(f);
      }
      for (Unreadable& u : trees[t].unreadable) files.push_back(unreadable(options, std::move(u.path), u.error));
      WalkFound().files.swap(trees[t].files);  // its memory back at once
    }
  }
};

void stat_files(std::vector<File>& files) {
  for (File& f : files) {
    struct stat st;
    if (f.outcome != Outcome::pending || stat(f.path.c_str(), &st) != 0) continue;
    f.exists = true;
    f.directory = S_ISDIR(st.st_mode);
    f.dev = st.st_dev;
    f.ino = st.st_ino;
  }
}

}  // namespace

int list_files(const Options& options, std::vector<File>& files, Reporter& reporter, int& conflicts) {
  Lister lister(options, reporter);
  struct stat out;
  if (stat(options.outdir.c_str(), &out) == 0) lister.skip = {true, out.st_dev, out.st_ino};
  for (const std::string& path : options.files) lister.add(path);
  if (!options.files0_from.empty()) {
    NameList list;
    read_names0(options.files0_from, list);
    if (list.error != 0) return reporter.say(Reason{"cannot read the names in " + options.files0_from, list.error}), 1;
    if (!list.fault.empty()) return reporter.say(options.files0_from + ": " + list.fault), kUsageStatus;
    lister.singles.reserve(lister.singles.size() + list.names.size());
    for (std::string& name : list.names) lister.add(std::move(name));
  }
  lister.take(files);
  stat_files(files);
  conflicts += lister.conflicts;
  return 0;
}

void keep_shard(const Options& options, std::vector<File>& files) {
  if (options.shard.count == 1) return;
  // A file decided while listing has no output name: its own name decides.
  std::erase_if(files, [&](const File& f) {
    return !in_shard(options.shard, f.outcome == Outcome::pending ? f.output : f.path);
  });
}

}  // namespace batch
