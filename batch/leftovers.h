// The lock files of outputs, kept to nothing: a run removes a file's lock
// file when the file is done, while it still holds the lock (flock);
// whoever then takes the lock of a removed file finds its name gone, and
// locks the file anew, so that two runs never work on one file.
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

}  // namespace batch
