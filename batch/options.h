// The command line of kelvoran-batch, read without touching anything.
#pragma once

namespace batch {

constexpr int kUsageStatus = 64;
constexpr int kMaxJobs = 1024;

enum class Progress { automatic, shown, hidden };

struct Options {
  int jobs = 0;  // 0: one per processor
  Progress progress = Progress::automatic;
  bool sync = true;       // fsync before counting a file as converted
  bool help = false;      // print the usage and stop
  bool version = false;   // print the version and stop
  const char* outdir = nullptr;
  char** files = nullptr;  // the FILEs, in argv
  int file_count = 0;
};

// Reads argv. Returns 0, or kUsageStatus with `why` and `arg` naming the
// fault (printed as "kelvoran-batch: WHY[ARG]").
int parse_options(int argc, char** argv, Options& options, const char*& why, const char*& arg);

// The job count JOBS names: 1 to kMaxJobs, else 0.
int parse_jobs(const char* text);

}  // namespace batch
