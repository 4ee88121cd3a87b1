// The check of one INFILE (with OUTFILE and REPORT when given): opens them
// for reading only, judges them and fills the findings.
#pragma once

#include "findings.h"

namespace check {

struct Files {
  const char* in = nullptr;
  const char* out = nullptr;     // null when not given
  const char* report = nullptr;  // null when not given
  bool no_input = false;         // `in` is gone: OUTFILE and REPORT against each other
  int wait_seconds = kDefaultWaitSeconds;
};

// Returns 0, or the host error number that stopped the check (ENOMEM, or
// ETIMEDOUT for a stalled pipe), with `failed` naming the file.
int run(const Files& files, Findings& f, const char*& failed);

}  // namespace check
