// Which times of a run have their output: the span from the start to the
// last time whose output exists, and every time in it whose output is
// missing or not a whole kelvoran output.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <string>
#include <unordered_set>
#include <vector>

#include "calendar.h"
#include "name_template.h"

namespace series {

struct Gap {
  Minutes time;
  std::string path;
  int error;       // the host's reason the output cannot be used, or 0
  off_t size;      // its size, when error is 0
  bool not_file;   // a directory or other non-file
  // No file by that name: the one gap GrADS shows as undefined. An output
  // that exists and is not whole makes GrADS and CDO fail reading it.
  bool missing() const { return error == ENOENT || error == ENOTDIR; }
};

struct FileIdentity {
  dev_t dev;
  ino_t ino;
};

struct Span {
  int steps = 0;  // times from the start to the last output found; 0: none found
  std::vector<Gap> gaps;
  std::vector<FileIdentity> outputs;  // the outputs found, so that none is written over
  // Set when two times in a row have one name: the template cannot tell
  // them apart, and GrADS would read one file for both.
  bool alike = false;
  Minutes alike_time = 0;
};

// Finds the outputs of the run that starts at `start` with times `step`
// apart. Returns 0, or the host's error number when the search itself
// failed (out of memory).
int scan_run(const NameTemplate& names, Minutes start, Minutes step, Span& span);

// The names of the times `start`, `start + step`, ... before `limit`, up to
// the last one in `wanted`. The walk ends early once every name in `wanted`
// was met, or at a name met before: from there on the names repeat.
struct Walk {
  std::vector<std::string> names;  // empty: no name of `wanted` met
  bool alike = false;              // a time has the name of the time before
  Minutes alike_time = 0;
};
Walk walk_names(const NameTemplate& names, Minutes start, Minutes step, Minutes limit,
                std::unordered_set<std::string> wanted);

}  // namespace series
