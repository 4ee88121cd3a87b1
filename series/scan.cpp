#include "scan.h"

#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host.h"
#include "kelvoran_layout.h"

namespace series {

namespace {

// The first moment after the last time a four-digit year can name.
const Minutes kEndOfTime = to_minutes({kLastYear, 12, 31, 23, 59}) + 1;

// The outputs that exist now: every name the template's pattern matches,
// and the first moment after the last time any of them can stand for.
int find_existing(const NameTemplate& names, Minutes start,
                  std::unordered_set<std::string>& existing, Minutes& limit) {
  glob_t found{};
  const int status = glob(names.glob_pattern().c_str(), GLOB_NOSORT, nullptr, &found);
  if (status == GLOB_NOSPACE) return ENOMEM;
  limit = start;
  for (std::size_t i = 0; status == 0 && i < found.gl_pathc; ++i) {
    std::optional<Minutes> bound;
    if (!names.read_bound(found.gl_pathv[i], start, bound)) continue;
    existing.insert(found.gl_pathv[i]);
    // A template without a year or forecast hour repeats its names, which
    // ends the walk; no other bound is needed.
    limit = std::max(limit, bound.value_or(kEndOfTime));
  }
  globfree(&found);
  limit = std::min(limit, kEndOfTime);
  return 0;
}

// Why the output at `path` cannot be used as a time step, if it cannot.
bool check_output(const std::string& path, Gap& gap, std::vector<FileIdentity>& outputs) {
  struct stat st;
  gap = {0, path, 0, 0, false};
  if (stat(path.c_str(), &st) != 0) {
    gap.error = errno;
    return false;
  }
  outputs.push_back({st.st_dev, st.st_ino});
  if (!S_ISREG(st.st_mode)) {
    gap.not_file = true;
    return false;
  }
  if (host::access(path.c_str(), R_OK) != 0) {
    gap.error = errno;
    return false;
  }
  gap.size = st.st_size;
  return st.st_size == layout::kCompleteOutputBytes;
}

}  // namespace

Walk walk_names(const NameTemplate& names, Minutes start, Minutes step, Minutes limit,
                std::unordered_set<std::string> wanted) {
  Walk walk;
  std::unordered_set<std::string> given;
  std::size_t last = 0;  // names up to the last one wanted
  for (Minutes t = start; t < limit && !wanted.empty(); t += step) {
    std::string name = names.expand(t, start);
    if (!walk.names.empty() && name == walk.names.back()) {
      walk.alike = true;
      walk.alike_time = t;
      break;
    }
    if (!given.insert(name).second) break;
    if (wanted.erase(name) != 0) last = walk.names.size() + 1;
    walk.names.push_back(std::move(name));
  }
  // The time after the last output found must have a name of its own too:
  // a template coarser than the step fails there when its outputs end.
  const Minutes next = start + static_cast<Minutes>(walk.names.size()) * step;
  if (!walk.alike && !walk.names.empty() && names.expand(next, start) == walk.names.back()) {
    walk.alike = true;
    walk.alike_time = next;
  }
  walk.names.resize(last);
  return walk;
}

int scan_run(const NameTemplate& names, Minutes start, Minutes step, Span& span) {
  std::unordered_set<std::string> existing;
  Minutes limit = 0;
  if (const int e = find_existing(names, start, existing, limit); e != 0) return e;
  Walk walk = walk_names(names, start, step, limit, std::move(existing));
  span.alike = walk.alike;
  span.alike_time = walk.alike_time;
  span.steps = static_cast<int>(walk.names.size());
  for (int k = 0; k < span.steps; ++k) {
    Gap gap;
    if (!check_output(walk.names[k], gap, span.outputs)) {
      gap.time = start + k * step;
      span.gaps.push_back(std::move(gap));
    }
  }
  return 0;
}

}  // namespace series
