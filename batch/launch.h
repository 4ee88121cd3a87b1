// Starting kelvoran for one file and learning how it ended.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace batch {

// The kelvoran to run: the one next to this program, else the first on
// PATH, as an absolute name, so that the work directory it runs in never
// decides. Returns false when there is none.
bool find_kelvoran(char* path, std::size_t size);

struct Spawn {
  const char* kelvoran;  // absolute name
  int work_dir;          // its working directory
  int input;             // the model file, read as /proc/self/fd/3
  const char* output;    // name in the work directory
  int report;            // its standard output
  int errors;            // its standard error
};

// Starts kelvoran in a process group of its own, so that an interrupt from
// the terminal reaches the batch, which lets the conversion finish. Returns
// 0 with pid set, or a host error number.
int spawn_kelvoran(const Spawn& spawn, pid_t& pid);

// Waits for pid. Returns its exit status, -N when signal N ended it, or
// kWaitFailed when the host would not say.
constexpr int kWaitFailed = 1000;
int wait_kelvoran(pid_t pid);

}  // namespace batch
