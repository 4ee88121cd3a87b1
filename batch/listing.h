// The run's list of files, from everything it was given: FILE operands,
// then the names of --files0-from, each a directory walked under -r.
#pragma once

#include <vector>

#include "files.h"
#include "options.h"
#include "reporter.h"

namespace batch {

// Fills files in the order given, walked trees in sorted order, each with
// what stat says of it. A directory of a tree that cannot be read is a file
// whose outcome is already decided (failed; differs for --check). A tree
// that is OUTDIR or lies inside it is a conflict, said and counted in
// conflicts. Returns 0, or the status to end with when the list of names
// cannot be read (1) or is not one (64), having said why.
int list_files(const Options& options, std::vector<File>& files, Reporter& reporter, int& conflicts);

// Keeps only the files of options.shard, once the whole list is checked.
void keep_shard(const Options& options, std::vector<File>& files);

}  // namespace batch
