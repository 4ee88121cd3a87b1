// Names in OUTDIR and below, reached only through directory descriptors
// opened without following a symbolic link, so that whatever else is in
// OUTDIR can at most make a file fail, never send a write elsewhere; and
// made durable: with sync set, every directory that gains or loses an entry
// is synced before the change counts.
#pragma once

#include <string>
#include <string_view>

#include "files.h"
#include "unique_fd.h"

namespace batch {

// Makes OUTDIR (and its parents) when missing, syncing the parent of each
// one made and OUTDIR's own parent, and opens it. Invalid with errno set when it cannot.
UniqueFd open_outdir(const std::string& path, bool sync);

// The directory name in parent. With create, it is made when missing and
// parent is synced (when sync is set) even if it was there: another run
// may have made it a moment ago and not synced it yet. Invalid with errno
// set when it is missing, unusable, a symbolic link (ELOOP) or anything but
// a directory (ENOTDIR).
UniqueFd open_dir(int parent, const char* name, bool create, bool sync);

// The directory in base that holds the relative path name: base itself for
// a name without '/', else base/DIR/..., each component made as open_dir
// makes it when create is set.
UniqueFd open_holder(int base, std::string_view name, bool create, bool sync);

// The last component of a relative path.
std::string leaf_of(std::string_view name);

// The regular file name in dir, open for reading. Invalid when it is
// missing or anything else (a FIFO is not waited for), errno set.
UniqueFd open_regular(int dir, const char* name);

// A new, empty file in the private work directory, for reading and writing.
UniqueFd create_file(int dir, const char* name);

bool exists_at(int dir, const char* name);

// Renames from in from_dir to to in to_dir, unless something other than a
// regular file is at to (EEXIST). With sync, syncs to_dir and then, when it
// is another directory and sync_source is set, from_dir: the new entry is
// durable before the old one can be seen gone. Returns 0 or the error.
int move_regular(int from_dir, const char* from, int to_dir, const char* to, bool sync, bool sync_source);

// The output or report name of file at which something other than a
// regular file stands in holder, the directory that holds its pair (-1
// when there is none yet), or null.
const std::string* first_not_regular(int holder, const File& file);

// Removes what an earlier failure of file left in failed/, and syncs
// failed/ when anything was removed. Returns 0 or the error.
int forget_failure(int outdir, const File& file, bool sync);

// A run's private work directory, mode 0700, .kelvoran-batch.XXXXXX in
// OUTDIR, and the lock file of the same name in the locks directory, which
// the run holds from before the directory is made until it is removed: a
// directory whose lock nobody holds belongs to a run that was killed.
struct WorkDir {
  std::string name;
  UniqueFd dir;
  UniqueFd lock;
};

// Makes the work directory. Its dir is invalid, with errno set, when it
// cannot.
WorkDir make_work_dir(int outdir, int locks);

// Removes the work directory, whatever is in it, and its lock file.
// Returns 0 or the error.
int remove_work_dir(int outdir, int locks, WorkDir& work_dir);

// Removes the work directories of runs that were killed.
void remove_abandoned_work_dirs(int outdir, int locks);

}  // namespace batch
