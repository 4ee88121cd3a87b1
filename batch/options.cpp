#include "options.h"

#include <cstring>

namespace batch {

int parse_jobs(const char* text) {
  int n = 0;
  if (*text == '\0') return 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return 0;
    n = n * 10 + (*p - '0');
    // Stops before any overflow: a long number is out of range, not wrapped.
    if (n > kMaxJobs) return 0;
  }
  return n;
}

int parse_options(int argc, char** argv, Options& options, const char*& why, const char*& arg) {
  int i = 1;
  arg = "";
  for (; i < argc; ++i) {
    const char* a = argv[i];
    const char* jobs = nullptr;
    if (std::strcmp(a, "--") == 0) {
      ++i;
      break;
    } else if (std::strcmp(a, "--help") == 0) {
      options.help = true;
      return 0;
    } else if (std::strcmp(a, "--version") == 0) {
      options.version = true;
      return 0;
    } else if (std::strcmp(a, "--progress") == 0) {
      options.progress = Progress::shown;
    } else if (std::strcmp(a, "--quiet") == 0) {
      options.progress = Progress::hidden;
    } else if (std::strcmp(a, "--no-sync") == 0) {
      options.sync = false;
    } else if (std::strcmp(a, "-j") == 0) {
      if (i + 1 >= argc) {
        why = "-j needs a number";
        return kUsageStatus;
      }
      jobs = argv[++i];
    } else if (std::strncmp(a, "-j", 2) == 0) {
      jobs = a + 2;
    } else if (a[0] == '-' && a[1] != '\0') {
      why = "unknown option: ";
      arg = a;
      return kUsageStatus;
    } else {
      break;
    }
    if (jobs != nullptr) {
      options.jobs = parse_jobs(jobs);
      if (options.jobs == 0) {
        why = "JOBS must be a number from 1 to 1024: ";
        arg = jobs;
        return kUsageStatus;
      }
    }
  }
  if (argc - i < 2) {
    why = "give OUTDIR and at least one FILE";
    return kUsageStatus;
  }
  options.outdir = argv[i];
  options.files = argv + i + 1;
  options.file_count = argc - i - 1;
  return 0;
}

}  // namespace batch
