// --check: whether OUTDIR holds each file's exact output and report. It
// creates, changes and locks nothing, so it works on a read-only archive
// and for a user who cannot write OUTDIR.
#pragma once

#include <cstdio>
#include <vector>

#include "files.h"
#include "options.h"
#include "reporter.h"

namespace batch {

// Judges the file's pair in OUTDIR (open on outdir, or -1 when OUTDIR
// does not exist): sets its outcome to verified, differs (with why) or
// missing, and the seconds it took.
void check_file(int outdir, const std::string& outdir_path, File& file);

// Checks the pending files, jobs at a time, each result handed to the
// reporter as it comes, and writes the summary to out. The signals read
// from the signalfd `signals` stop it. Returns the exit status: 0 when
// every file verifies, 1 otherwise, 128 + the signal when stopped.
int check_files(const Options& options, int jobs, std::vector<File>& files, Reporter& reporter, std::FILE* out,
                int signals);

}  // namespace batch
