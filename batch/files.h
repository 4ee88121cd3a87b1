// The files of one run: what each FILE is called in OUTDIR, and what became
// of it.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace batch {

// What became of a file. A replaced file was converted anew after its
// older pair, which did not verify, was set aside; verified, differs and
// missing are the outcomes of --check, which converts nothing.
enum class Outcome { pending, converted, skipped, failed, not_done, replaced, verified, differs, missing };

// What the batch itself keeps in OUTDIR: failures, and the hidden locks and
// work directories. No output or report may take these names.
constexpr std::string_view kFailedDir = "failed";
constexpr std::string_view kPreviousDir = "previous";
constexpr std::string_view kHiddenPrefix = ".kelvoran-batch";

// Why a file failed: what was being done, with the name it concerns, the
// host's error number when it was the host that refused, and what was kept.
struct Reason {
  Reason() = default;
  Reason(std::string what_, int error_ = 0, std::string kept_ = "")
      : what(std::move(what_)), error(error_), kept(std::move(kept_)) {}

  std::string what;
  int error = 0;
  std::string kept;  // where the remains are, said after the reason

  // "WHAT" or "WHAT: STRERROR(ERROR)", without what was kept.
  std::string text() const;
};

// One FILE. Its names in OUTDIR are paths relative to OUTDIR (output and
// report) and to OUTDIR/failed (errors); a name of a flat run has no '/'.
struct File {
  std::string path;     // as given
  std::string output;   // OUTDIR/output
  std::string report;   // OUTDIR/report: the output's name, .dat replaced by .txt
  std::string errors;   // OUTDIR/failed/errors: .err in place of .txt
  bool exists = false;  // stat succeeded
  bool directory = false;
  dev_t dev = 0;
  ino_t ino = 0;
  bool duplicate = false;  // the same file as one before it: converted once
  Outcome outcome = Outcome::pending;  // anything else before the run: decided while listing
  Reason reason;           // why it failed; for replaced and differs, the first difference
  double seconds = 0;      // the time its check or conversion took
};

// A File for path, its names in OUTDIR set from its last name component.
File file_for(std::string path);

// Sets report and errors from output.
void name_reports(File& file);

// Marks every file that is the same as an earlier one (same device and
// inode, or the same path when it does not exist) and would be written
// under the same output name as a duplicate. Other names of one file (hard
// links, symbolic links) are outputs of their own.
void mark_duplicates(std::vector<File>& files);

// What makes a run impossible without losing a file. With other < 0, `what`
// says what is wrong with files[file]; otherwise it is the name both would
// be written as.
struct Conflict {
  int file = 0;
  int other = -1;
  std::string what;
};

// Finds a FILE that is a directory or names no file, two files that would
// share an output or report name, a name the batch keeps for itself.
std::vector<Conflict> find_name_conflicts(const std::vector<File>& files);

// The number of files not marked as a duplicate.
int distinct_files(const std::vector<File>& files);

}  // namespace batch
