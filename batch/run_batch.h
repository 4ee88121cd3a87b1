// One run of kelvoran-batch, from a command line read to its exit status:
// the program's main calls it, and tests drive it in-process.
#pragma once

#include <cstdio>

#include "options.h"

namespace batch {

// Converts options.files into options.outdir. The summary goes to out,
// every other word to the descriptor err. INT, TERM and HUP are held back
// in every thread for the run and read as events; SIGPIPE is ignored: a
// closed stream never stops the clean-up. Both are restored at the end.
// Returns the exit status.
int run_batch(const Options& options, std::FILE* out, int err);

}  // namespace batch
