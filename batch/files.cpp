#include "files.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace batch {

namespace {

bool reserved(std::string_view name) {
  return name == kFailedDir || name.starts_with(kHiddenPrefix);
}

// A name that the batch writes in OUTDIR, and whose it is.
struct Written {
  std::string_view name;
  int file;
};

}  // namespace

void name_file(File& file) {
  const std::string_view path = file.path;
  const std::size_t slash = path.rfind('/');
  file.name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  file.base = file.name.ends_with(".dat") ? file.name.substr(0, file.name.size() - 4) : file.name;
  const std::size_t n = std::min<std::size_t>(file.base.size(), kReportNameSize - 5);
  std::memcpy(file.report, file.base.data(), n);
  std::memcpy(file.report + n, ".txt", 5);
  std::memcpy(file.errors, file.base.data(), n);
  std::memcpy(file.errors + n, ".err", 5);
}

void mark_duplicates(File* files, int count) {
  int* order = static_cast<int*>(std::malloc(sizeof(int) * (count > 0 ? count : 1)));
  if (order == nullptr) return;  // then each is converted as given
  for (int i = 0; i < count; ++i) order[i] = i;
  auto key_less = [files](int a, int b) {
    const File& x = files[a];
    const File& y = files[b];
    if (x.exists != y.exists) return x.exists;
    if (x.exists) {
      if (x.dev != y.dev) return x.dev < y.dev;
      if (x.ino != y.ino) return x.ino < y.ino;
    } else if (int c = std::strcmp(x.path, y.path); c != 0) {
      return c < 0;
    }
    return a < b;  // the first given is the one converted
  };
  std::sort(order, order + count, key_less);
  for (int i = 1; i < count; ++i) {
    const File& x = files[order[i - 1]];
    const File& y = files[order[i]];
    const bool same = x.exists ? (y.exists && x.dev == y.dev && x.ino == y.ino)
                               : (!y.exists && std::strcmp(x.path, y.path) == 0);
    if (same) files[order[i]].duplicate = true;
  }
  std::free(order);
}

int find_name_conflicts(File* files, int count, Complaint complain, void* context) {
  int conflicts = 0;
  Written* written = static_cast<Written*>(std::malloc(sizeof(Written) * 2 * (count > 0 ? count : 1)));
  if (written == nullptr) return -1;
  int n = 0;
  for (int i = 0; i < count; ++i) {
    File& f = files[i];
    if (f.duplicate) continue;
    if (f.directory) {
      complain(context, f, nullptr, "is a directory, not a model file");
      ++conflicts;
    } else if (f.name.empty() || f.name == "." || f.name == "..") {
      complain(context, f, nullptr, "names no file");
      ++conflicts;
    } else if (reserved(f.name) || reserved(f.report)) {
      complain(context, f, nullptr, "would be written under a name the batch keeps for itself");
      ++conflicts;
    } else {
      written[n++] = {f.name, i};
      written[n++] = {f.report, i};
    }
  }
  std::sort(written, written + n, [](const Written& a, const Written& b) {
    return a.name != b.name ? a.name < b.name : a.file < b.file;
  });
  // Each clash once, against the first file of the name.
  for (int first = 0, i = 1; i < n; ++i) {
    if (written[i].name != written[first].name) {
      first = i;
    } else if (written[i].file != written[first].file) {
      complain(context, files[written[first].file], &files[written[i].file], written[i].name.data());
      ++conflicts;
    }
  }
  std::free(written);
  return conflicts;
}

}  // namespace batch
