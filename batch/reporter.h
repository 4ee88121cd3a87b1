// The one voice of kelvoran-batch: every result and every failure is handed
// here as a value, and only here is anything written to standard error
// while a run goes on, or its account to standard output at the end.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "files.h"

namespace batch {

struct Tally {
  int converted = 0;
  int skipped = 0;
  int failed = 0;
  int not_done = 0;  // left when the run was interrupted
  int replaced = 0;
  int verified = 0;  // --check
  int differs = 0;
  int missing = 0;
};

// How the account is given: the counts of --check instead of a run's, and
// one JSON object a line (--json) instead of text.
struct AccountStyle {
  bool check = false;
  bool json = false;
  std::string outdir;  // as given, for the names of outputs and kept copies
};

// The word an outcome is given by in the account: "converted", "differs".
const char* outcome_word(Outcome outcome);

// The JSON line of a file that is done.
std::string format_result_json(const File& file, const AccountStyle& style);

Tally count_outcomes(const std::vector<File>& files);

// "D/T done, F failed, R files/s, M:SS left".
std::string format_progress(int done, int total, int failed, double seconds);

// "converted N, skipped M, failed K, replaced R" (", not done L" after an
// interruption), then in the order of the files one "failed: FILE (REASON)"
// or "replaced: FILE (WHY; kept as PATH)" line for each such file. For
// --check, "verified N, differs M, missing K" and one "differs: FILE (WHY)"
// or "missing: FILE" line for each. With json, one summary object.
std::string format_summary(const std::vector<File>& files, const AccountStyle& style = {});

class Reporter {
 public:
  // Lines go to descriptor err, each in one write, so that nothing else
  // written there cuts one in two. With progress set, a progress line is
  // kept at the bottom.
  Reporter(int err, bool progress);

  // The number of files the progress line counts to.
  void set_total(int total);

  // With style.json, each file's result is written to out as it comes.
  void set_style(const AccountStyle& style, std::FILE* out);

  // A file whose outcome is final: counted on the progress line, and a
  // failure said at once: "kelvoran-batch: FAILED: FILE: REASON (KEPT)".
  void result(const File& file);

  // A failure of the run as a whole: "kelvoran-batch: TEXT".
  void say(const std::string& text);
  void say(const Reason& reason);

  // What the progress line says after the counts, such as a file waited
  // for; empty for nothing.
  void set_activity(const std::string& text);

  // Draws the progress line, when one is shown and it is due (at most
  // kRedrawsPerSecond times a second) or force is set. Returns the
  // milliseconds until the next redraw is due, or -1 when none is.
  int redraw(bool force);
  static constexpr int kRedrawsPerSecond = 4;

  bool shows_progress() const { return progress_; }

  // Clears the progress line for good.
  void finish();

  // Writes the summary to out. Returns false when it could not be written.
  static bool summary(std::FILE* out, const std::vector<File>& files, const AccountStyle& style = {});

 private:
  void write_line(const std::string& text);  // under mutex_
  std::string progress_text() const;
  double elapsed() const;

  std::mutex mutex_;
  int err_;
  bool progress_;
  bool drawn_ = false;
  int total_ = 0;
  AccountStyle style_;
  std::FILE* out_ = nullptr;
  int done_ = 0;
  int failed_ = 0;
  std::string activity_;
  double start_ = 0;
  double last_draw_ = -1;
};

}  // namespace batch
