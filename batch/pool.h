// The pool that takes a run's files through convert_file, jobs at a time.
// Workers do the files' steps and block only in their own calls (the
// conversion's child, a lock another run holds); the calling thread waits
// in one poll for signals, results and the next timed thing to do, and is
// the only one that reports.
#pragma once

#include <vector>

#include "convert.h"
#include "files.h"
#include "reporter.h"

namespace batch {

struct PoolSettings {
  int jobs = 1;
  long lock_wait = -1;       // seconds to wait for a file another run holds; -1: for ever
  double notice_after = 10;  // seconds of waiting before it is said, without a progress line
  int signals = -1;          // a signalfd of the signals that stop the run
};

// Runs every file that is not a duplicate. Files not reached when the run
// stops are left pending. Returns the signal that stopped the run, or 0.
int run_pool(const Run& run, std::vector<File>& files, const PoolSettings& settings, Reporter& reporter);

}  // namespace batch
