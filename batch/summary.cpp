/*
 * Counts file outcomes into a Tally and prints the end-of-run summary and the progress line.
 * print_summary gets its counts from count_outcomes, and format_progress works from plain numbers
 * alone, never from the file list.
 */
#include "summary.h"


namespace batch {

Tally count_outcomes(const File* files, int count) {
  Tally t;
  for (int i = 0; i < count; ++i) {
    switch (files[i].outcome) {
      case Outcome::converted: ++t.converted; break;
      case Outcome::skipped: ++t.skipped; break;
      case Outcome::failed: ++t.failed; break;
      case Outcome::pending:
      case Outcome::not_done: ++t.not_done; break;
    }
    if (files[i].duplicate) --t.not_done;  // counted with its first
  }
  return t;
}

bool print_summary(std::FILE* out, const File* files, int count) {
  const Tally t = count_outcomes(files, count);
  std::fprintf(out, "converted %d, skipped %d, failed %d", t.converted, t.skipped, t.failed);
  if (t.not_done > 0) std::fprintf(out, ", not done %d", t.not_done);
  std::fputc('\n', out);
  for (int i = 0; i < count; ++i) {
    if (files[i].outcome != Outcome::failed) continue;
    if (files[i].signal != 0)
      std::fprintf(out, "failed: %s (killed by signal %d)\n", files[i].path, files[i].signal);
    else
      std::fprintf(out, "failed: %s\n", files[i].path);
  }
  // fflush reports write errors still buffered, and ferror catches any that earlier fprintf calls
  // set.
  return std::fflush(out) == 0 && !std::ferror(out);
}

void format_progress(char* text, std::size_t size, int done, int total, int failed,
                     double seconds) {
  const double rate = seconds > 0 ? done / seconds : 0;
  if (rate <= 0) {
    std::snprintf(text, size, "%d/%d done, %d failed", done, total, failed);
    return;
  }
  // For example, 30 done in 10 s gives 3 files/s; with 100 in total, the 70 left take 23.33 s,
  // rounded to 23 and printed "0:23 left".
  const long left = static_cast<long>((total - done) / rate + 0.5);
  std::snprintf(text, size, "%d/%d done, %d failed, %.1f files/s, %ld:%02ld left", done, total,
                failed, rate, left / 60, left % 60);
}

}  // namespace batch
