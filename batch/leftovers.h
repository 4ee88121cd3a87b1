// What runs leave in OUTDIR besides outputs, reports and failed/, kept to
// nothing: a lock file goes when its file is done, and a work directory
// that no process holds any more (its run was killed) goes with the next
// run. Both rest on one rule: a run holds a lock (flock) on what it uses,
// and removes such a thing only while holding its lock; whoever then takes
// the lock of something removed finds its name gone, and starts again.
#pragma once

#include <string>
#include <string_view>

namespace batch {

// The lock file's name for an output's relative path in OUTDIR, flat in
// the lock directory: '%' and '/' written as %25 and %2F. A path whose
// name would be longer than a name may be is named by its hash instead;
// two outputs that share a lock only wait for each other.
std::string lock_name(std::string_view output);

// Whether the descriptor fd, whose lock was just taken, is still the file
// `name` in dir: false when a run that held it removed it meanwhile.
bool still_named(int dir, const std::string& name, int fd);

// The prefix of a run's work directory in OUTDIR: ".kelvoran-batch.".
std::string work_dir_prefix();

// Takes the lock of a work directory just made, for as long as fd is
// open. False (errno set) when it is taken or gone: a sweeping run took
// it for a dead run's, and the caller makes another.
bool hold_work_dir(int outdir, const std::string& name, int fd);

// Removes every work directory in OUTDIR that is ours (this user's) and
// that no process holds, with what is in it. Returns how many it removed.
int sweep_work_dirs(int outdir);

}  // namespace batch
