// The command line of kelvoran-batch, read without touching anything.
#pragma once

#include <string>
#include <vector>

#include "shard.h"

namespace batch {

constexpr int kUsageStatus = 64;
constexpr int kMaxJobs = 1024;
constexpr long kMaxLockWait = 1000000000;  // seconds; more than thirty years
constexpr long kWaitForEver = -1;

enum class Progress { automatic, shown, hidden };

struct Options {
  int jobs = 0;  // 0: one per processor
  Progress progress = Progress::automatic;
  bool sync = true;        // fsync before a file counts as done
  long lock_wait = kWaitForEver;  // seconds to wait for a file another run holds
  double wait_notice = 10;        // seconds of a wait before it is said (no option sets it)
  bool help = false;       // print the usage and stop
  bool version = false;    // print the version and stop
  std::string outdir;
  std::vector<std::string> files;
  bool recursive = false;          // -r: a FILE that is a directory is walked
  std::string name_pattern = "*.dat";  // --name: what the walk takes (kDefaultNamePattern)
  std::string files0_from;         // --files0-from: "" none, "-" standard input
  Shard shard;                     // --shard I/N; 0/1 is the whole list
  bool check = false;              // --check: verify OUTDIR, change nothing
  bool json = false;               // --json: the account as JSON lines
};

// Reads argv. Returns 0, or kUsageStatus with `why` naming the fault
// (printed as "kelvoran-batch: WHY").
int parse_options(int argc, char** argv, Options& options, std::string& why);

// The number text names, from 0 to max; -1 when it is anything else.
long parse_count(const char* text, long max);

}  // namespace batch
