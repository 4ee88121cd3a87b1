// One FILE's way through a run: its lock, the check of what OUTDIR already
// holds, the conversion, and the moves that make it public or set it aside.
#pragma once

#include <atomic>

#include "files.h"

namespace batch {

struct Run {
  const char* outdir_path = nullptr;  // for messages only
  int outdir = -1;  // every name in OUTDIR is reached through these
  int locks = -1;
  int work = -1;    // the private work directory, 0700
  const char* kelvoran = nullptr;
  bool sync = true;
  bool progress = false;  // a progress line is on the terminal
  const std::atomic<int>* stop = nullptr;  // the signal that interrupts, or 0
};

enum class Step { done, busy };

// Converts or skips file, working in the work directory under names of
// slot. With wait false, returns busy and does nothing when another run
// holds the file's lock; with wait true, waits for it.
Step convert_file(const Run& run, int slot, File& file, bool wait);

}  // namespace batch
