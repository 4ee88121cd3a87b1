/*
 * Derives each file's names in OUTDIR from its path, marks repeated files, and finds name clashes
 * that would make a run overwrite one file with another. file_for sets output from the last path
 * component, and name_reports derives report and errors from it. mark_duplicates relies on the
 * exists, dev and ino fields that are set outside this file. find_name_conflicts ignores
 * duplicates and files that already have an outcome, so duplicates must be marked first if they
 * are to be ignored.
 */
#include "files.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace batch {

namespace {

// A name of OUTDIR's first level that the batch keeps for itself.
bool reserved(std::string_view name) {
  // Only the first component counts: "failed/x.dat" is reserved, and so is any name starting with
  // the hidden prefix, but "a/failed.dat" is not.
  const std::string_view first = name.substr(0, name.find('/'));
  return first == kFailedDir || first.starts_with(kHiddenPrefix);
}

}  // namespace

std::string Reason::text() const {
  if (error == 0) return what;
  return what + ": " + std::strerror(error);
}

void name_reports(File& file) {
  const std::string_view output = file.output;
  // Only a trailing ".dat" is replaced: "m.dat" gives "m.txt" and "m.err", while "m.bin" gives
  // "m.bin.txt".
  const std::string_view base = output.ends_with(".dat") ? output.substr(0, output.size() - 4) : output;
  file.report = std::string(base) + ".txt";
  file.errors = std::string(base) + ".err";
}

File file_for(std::string path) {
  File file;
  file.path = std::move(path);
  const std::size_t slash = file.path.rfind('/');
  // "dir/m.dat" gives "m.dat"; "dir/" gives "", which find_name_conflicts reports as naming no
  // file.
  file.output = slash == std::string::npos ? file.path : file.path.substr(slash + 1);
  name_reports(file);
  return file;
}

void mark_duplicates(std::vector<File>& files) {
  std::vector<std::size_t> order(files.size());
  std::iota(order.begin(), order.end(), 0);
  auto same = [&](std::size_t a, std::size_t b) {
    const File& x = files[a];
    const File& y = files[b];
    // An existing file is identified by device and inode, a missing one by its path; both files
    // must also share the output name.
    const bool one_file = x.exists ? (y.exists && x.dev == y.dev && x.ino == y.ino) : (!y.exists && x.path == y.path);
    return one_file && x.output == y.output;
  };
  // Sorting makes equal files adjacent, existing before missing; ties fall back to the original
  // index.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const File& x = files[a];
    const File& y = files[b];
    if (x.exists != y.exists) return x.exists;
    if (x.exists && (x.dev != y.dev || x.ino != y.ino))
      return x.dev != y.dev ? x.dev < y.dev : x.ino < y.ino;
    if (!x.exists && x.path != y.path) return x.path < y.path;
    if (x.output != y.output) return x.output < y.output;
    return a < b;  // the first given is the one converted
  });
  // Every member of a run of equal files except the first is marked, because each one matches its
  // predecessor.
  for (std::size_t i = 1; i < order.size(); ++i)
    if (same(order[i - 1], order[i])) files[order[i]].duplicate = true;
}

std::vector<Conflict> find_name_conflicts(const std::vector<File>& files) {
  std::vector<Conflict> conflicts;
  std::vector<std::pair<std::string_view, int>> written;  // a name the run writes, and whose
  for (int i = 0; i < static_cast<int>(files.size()); ++i) {
    const File& f = files[i];
    // When there is no '/', npos + 1 wraps to 0 and the whole name is used.
    const std::string_view last = std::string_view(f.output).substr(f.output.rfind('/') + 1);
    if (f.duplicate || f.outcome != Outcome::pending) continue;
    if (f.directory) {
      conflicts.push_back({i, -1, "is a directory, not a model file"});
    } else if (last.empty() || last == "." || last == "..") {
      conflicts.push_back({i, -1, "names no file"});
    } else if (reserved(f.output) || reserved(f.report)) {
      conflicts.push_back({i, -1, "would be written under a name the batch keeps for itself"});
    } else {
      // Reports enter the list too: a file "m.dat" writes report "m.txt", which clashes with the
      // output of a file named "m.txt".
      written.emplace_back(f.output, i);
      written.emplace_back(f.report, i);
    }
  }
  // Pairs sort by name, then by index, so the first entry of each name belongs to the
  // lowest-numbered file.
  std::sort(written.begin(), written.end());
  // Each clash once, against the first file of the name.
  for (std::size_t first = 0, i = 1; i < written.size(); ++i) {
    // A new name starts a new group; each later entry from a different file is reported once,
    // against the group's first file.
    if (written[i].first != written[first].first)
      first = i;
    else if (written[i].second != written[first].second)
      conflicts.push_back({written[first].second, written[i].second, std::string(written[i].first)});
  }
  return conflicts;
}

int distinct_files(const std::vector<File>& files) {
  return static_cast<int>(std::count_if(files.begin(), files.end(), [](const File& f) { return !f.duplicate; }));
}

}  // namespace batch
