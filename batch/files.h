// The files of one run: what each FILE is called in OUTDIR, and what became
// of it.
#pragma once

#include <sys/types.h>

#include <string_view>

namespace batch {

enum class Outcome { pending, converted, skipped, failed, not_done };

// What the batch itself keeps in OUTDIR: failures, and the hidden locks and
// work directories. No output or report may take these names.
constexpr std::string_view kFailedDir = "failed";
constexpr std::string_view kPreviousDir = "previous";
constexpr std::string_view kHiddenPrefix = ".kelvoran-batch";

// Room for "BASE.txt" from a name of up to 255 bytes; longer names fail
// when the file is created, as the host refuses them.
constexpr int kReportNameSize = 264;

struct File {
  const char* path = nullptr;  // as given
  std::string_view name;       // OUTDIR/NAME, the output
  char report[kReportNameSize] = {};  // OUTDIR/BASE.txt
  char errors[kReportNameSize] = {};  // OUTDIR/failed/BASE.err
  std::string_view base;       // NAME without .dat
  bool exists = false;         // stat succeeded
  bool directory = false;
  dev_t dev = 0;
  ino_t ino = 0;
  bool duplicate = false;      // the same file as one before it: converted once
  Outcome outcome = Outcome::pending;
  int signal = 0;              // kelvoran was killed by this signal
};

// Fills name, base, report and errors from path.
void name_file(File& file);

// Marks every file that is the same as an earlier one (same device and
// inode, or the same path when it does not exist) as a duplicate.
void mark_duplicates(File* files, int count);

// Finds what makes the run impossible without losing a file: a FILE that
// is a directory or names no file, two files that would share an output
// or report name, a name the batch keeps for itself. Calls
// complain(context, file, other, what) for each: with other null, `what`
// says what is wrong with file; otherwise it is the name both would take. Returns the number of conflicts, or -1 when memory
// ran out.
using Complaint = void (*)(void* context, const File& file, const File* other, const char* what);
int find_name_conflicts(File* files, int count, Complaint complain, void* context);

}  // namespace batch
