// What a run tells at its end, and while it runs.
#pragma once

#include <cstddef>
#include <cstdio>

#include "files.h"

namespace batch {

struct Tally {
  int converted = 0;
  int skipped = 0;
  int failed = 0;
  int not_done = 0;  // left when the run was interrupted
};

Tally count_outcomes(const File* files, int count);

// "converted N, skipped M, failed K" (", not done L" after an interruption)
// and one "failed: FILE" line per failed file, the signal named when one
// ended kelvoran. Returns false when the stream failed.
bool print_summary(std::FILE* out, const File* files, int count);

// The progress line: "D/T done, F failed, R files/s, M:SS left". Writes at
// most size bytes, NUL included.
void format_progress(char* text, std::size_t size, int done, int total, int failed,
                     double seconds);

}  // namespace batch
