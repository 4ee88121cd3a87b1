// One FILE's way through a run: its lock, the check of what OUTDIR already
// holds, the conversion, and the moves that make it public or set it aside.
#pragma once

#include <string>

#include "files.h"
#include "unique_fd.h"

namespace batch {

struct Run {
  std::string outdir_path;  // for messages only
  int outdir = -1;  // every name in OUTDIR is reached through these
  int locks = -1;
  int work_dir = -1;  // the private work directory, 0700
  std::string kelvoran;
  bool sync = true;
};

// The lock of file, held until closed, if no other run holds it: then busy
// is set and the descriptor is returned unlocked, to be waited on with
// wait_lock. Invalid, with why set, when it cannot be taken.
UniqueFd try_lock(const Run& run, const File& file, bool& busy, Reason& why);

// Waits for the lock, and takes the file's lock anew as long as the one
// waited for turns out removed by the run that held it. Returns 0, or the
// error: EINTR when a signal interrupted the wait.
int wait_lock(const Run& run, const File& file, UniqueFd& lock);

// Removes the lock file while it is held, then lets it go.
void release_lock(const Run& run, const File& file, UniqueFd& lock);

// Checks, converts or sets aside file, whose lock the caller holds, working
// in the work directory under names of slot. Sets file's outcome, and its
// reason when it failed.
void convert_file(const Run& run, int slot, File& file);

}  // namespace batch
