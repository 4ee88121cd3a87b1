// Names in OUTDIR and below, reached only through directory descriptors
// opened without following a symbolic link, so that whatever else is in
// OUTDIR can at most make a file fail, never send a write elsewhere.
#pragma once

#include "files.h"

namespace batch {

// Makes OUTDIR (and its parents) when missing and opens it. Returns the
// descriptor, or -1 with errno set.
int open_outdir(const char* path);

// The directory name in parent, made first when create is set. Returns -1
// when it is missing, a symbolic link or anything but a directory.
int open_dir(int parent, const char* name, bool create);

// The regular file name in dir, open for reading; -1 when it is missing or
// anything else (a FIFO is not waited for).
int open_regular(int dir, const char* name);

// A new, empty file in the private work directory, for writing.
int create_file(int dir, const char* name);

bool exists_at(int dir, const char* name);

// Renames from in from_dir to to in to_dir, unless something other than a
// regular file is at to.
bool move_regular(int from_dir, const char* from, int to_dir, const char* to);

// The output or report name of file in OUTDIR at which something other
// than a regular file stands, or null.
const char* first_not_regular(int outdir, const File& file);

// Removes what an earlier failure of file left in failed/.
void forget_failure(int outdir, const File& file);

// Makes the private work directory, mode 0700, as
// .kelvoran-batch.XXXXXX in OUTDIR, and opens it. Returns the descriptor
// or -1 with errno set.
int make_work_dir(int outdir, char (&name)[32]);

// Removes the work directory and whatever is in it.
void remove_work_dir(int outdir, const char* name, int work);

}  // namespace batch
