// What OUTDIR holds for one model file, judged against the file: its exact
// output and report, a pair that differs (and where first), nothing, or
// nothing that could be right, as the file is of another layout or fails.
// Both a run that converts (to name what it replaces) and --check (which
// changes nothing) judge with this.
#pragma once

#include <string>

namespace batch {

enum class PairState {
  verified,        // output and report are exactly kelvoran's
  differs,         // at least one is there, and not exactly right
  missing,         // neither is there
  another_layout,  // kelvoran converts the file with status 0, wrongly
  fails,           // kelvoran fails on the file: no pair can verify
  unreadable,      // the check itself could not read a file: error
};

struct PairVerdict {
  PairState state = PairState::missing;
  // The first difference: "output record 46 differs", "output missing",
  // "report line 172 differs", "report missing"; for another layout,
  // kelvoran-check's reason; for fails, kelvoran's error.
  std::string why;
  int error = 0;            // for unreadable
  bool output_there = false;
  bool report_there = false;
};

// Judges the pair named output and report in the directory `dir` (-1 when
// the directory itself is missing) against the model file open on input,
// read from its start. Opens the pair for reading only, never following a
// symbolic link; something other than a regular file there differs. When
// neither name is there the pair is missing, and the file is not read.
PairVerdict verify_pair(int input, int dir, const std::string& output, const std::string& report);

// Judges the model file alone, before it is converted: fails and
// another_layout as verify_pair says them, else missing.
PairVerdict judge_file(int input);

}  // namespace batch
