// Starting kelvoran for one file and learning how it ended.
#pragma once

#include <sys/types.h>

#include <string>

namespace batch {

// The kelvoran to run: the one next to this program, else the first on
// PATH, as an absolute name, so that the work directory it runs in never
// decides. Empty when there is none.
std::string find_kelvoran();

struct Spawn {
  const std::string* kelvoran;  // absolute name
  int work_dir;                 // its working directory
  int input;                    // the model file, read as /proc/self/fd/3
  const char* output;           // name in the work directory
  int report;                   // its standard output
};

// kelvoran's standard error is read through a pipe, never written to a
// disk that may be full; this much of it is kept.
constexpr std::size_t kErrorsKept = 64 * 1024;

struct Ended {
  int status = 0;      // exit status, or -N when signal N ended it
  std::string errors;  // what it wrote to standard error
  int error = 0;       // a host error while reading or waiting
};

// Runs kelvoran (through the host table's process start) and waits for it,
// reading its standard error meanwhile. Returns 0, or the host's error
// number when it could not be started.
int run_kelvoran(const Spawn& spawn, Ended& ended);

}  // namespace batch
