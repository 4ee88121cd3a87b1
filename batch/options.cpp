/*
 * Parses argv into Options in a single pass, without touching the file system. Options come first,
 * and the first argument that is not an option, or the one after "--", becomes OUTDIR, with the
 * rest as FILEs. --help and --version stop the scan at once. Cross-checks follow the loop: --name
 * requires -r, and enough operands must remain.
 */
#include "options.h"

#include <cstring>

#include "tree_walk.h"

namespace batch {

// Only plain decimal digits are accepted, with no sign or spaces. "007" gives 7, and both "" and
// "12a" give -1.
long parse_count(const char* text, long max) {
  long n = 0;
  if (*text == '\0') return -1;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return -1;
    n = n * 10 + (*p - '0');
    // Stops before any overflow: a long number is out of range, not wrapped.
    if (n > max) return -1;
  }
  return n;
}

namespace {

// The value of an option that takes one: "-jN", "--opt=N" or the next
// argument. Null when there is none.
const char* value_of(int argc, char** argv, int& i, const char* name) {
  const char* a = argv[i];
  const std::size_t n = std::strlen(name);
  // The '=' form is taken only for long options: "--shard=1/4" gives "1/4".
  if (a[n] == '=' && name[1] == '-') return a + n + 1;
  // A short option may carry its value attached, as "-j8" gives "8". A long option followed by
  // anything other than '=' has no value.
  if (a[n] != '\0') return name[1] == '-' ? nullptr : a + n;
  // Otherwise the next argument is consumed as the value, and i is advanced past it.
  return i + 1 < argc ? argv[++i] : nullptr;
}

bool is_option(const char* a, const char* name) {
  const std::size_t n = std::strlen(name);
  // A long option must match whole or be followed by '=', so "--names" is not "--name". A short
  // option such as "-j" matches any argument that starts with it.
  return std::strncmp(a, name, n) == 0 && (a[n] == '\0' || a[n] == '=' || name[1] != '-');
}

}  // namespace

int parse_options(int argc, char** argv, Options& options, std::string& why) {
  int i = 1;
  for (; i < argc; ++i) {
    const char* a = argv[i];
    // After "--", even an argument starting with '-' is OUTDIR or a FILE.
    if (std::strcmp(a, "--") == 0) {
      ++i;
      break;
    } else if (std::strcmp(a, "--help") == 0) {
      options.help = true;
      // Returning here leaves any later arguments unchecked.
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
    } else if (is_option(a, "-j")) {
      const char* jobs = value_of(argc, argv, i, "-j");
      if (jobs == nullptr) return why = "-j needs a number", kUsageStatus;
      options.jobs = static_cast<int>(parse_count(jobs, kMaxJobs));
      // "0" parses as 0 and is refused, so the per-processor default cannot be requested
      // explicitly. A failed parse gives -1 and is refused the same way.
      if (options.jobs <= 0) return why = std::string("JOBS must be a number from 1 to 1024: ") + jobs, kUsageStatus;
    } else if (is_option(a, "--lock-wait")) {
      const char* seconds = value_of(argc, argv, i, "--lock-wait");
      if (seconds == nullptr) return why = "--lock-wait needs a number of seconds", kUsageStatus;
      options.lock_wait = parse_count(seconds, kMaxLockWait);
      // 0 is allowed here: a --lock-wait of 0 seconds passes.
      if (options.lock_wait < 0)
        return why = std::string("SECONDS must be a whole number from 0 to 1000000000: ") + seconds, kUsageStatus;
    } else if (std::strcmp(a, "-r") == 0 || std::strcmp(a, "--recursive") == 0) {
      options.recursive = true;
    } else if (std::strcmp(a, "--check") == 0) {
      options.check = true;
    } else if (std::strcmp(a, "--json") == 0) {
      options.json = true;
    } else if (is_option(a, "--name")) {
      const char* pattern = value_of(argc, argv, i, "--name");
      if (pattern == nullptr || *pattern == '\0') return why = "--name needs a PATTERN", kUsageStatus;
      options.name_pattern = pattern;
    } else if (is_option(a, "--files0-from")) {
      const char* from = value_of(argc, argv, i, "--files0-from");
      if (from == nullptr || *from == '\0') return why = "--files0-from needs a file (- for standard input)", kUsageStatus;
      options.files0_from = from;
    } else if (is_option(a, "--shard")) {
      const char* shard = value_of(argc, argv, i, "--shard");
      if (shard == nullptr || !parse_shard(shard, options.shard))
        return why = std::string("--shard needs I/N, with N from 1 to 1000000 and I from 0 to N-1: ") +
                     (shard == nullptr ? "" : shard), kUsageStatus;
    } else if (a[0] == '-' && a[1] != '\0') {
      return why = std::string("unknown option: ") + a, kUsageStatus;
    } else {
      // The first operand ends option parsing, so options placed after OUTDIR are read as FILEs.
      break;
    }
  }
  // A pattern without -r would pick nothing out of the files given.
  if (options.name_pattern != kDefaultNamePattern && !options.recursive)
    return why = "--name works with -r, on the directories walked", kUsageStatus;
  // With a list of names, the command line may name no FILE.
  if (argc - i < (options.files0_from.empty() ? 2 : 1)) return why = "give OUTDIR and at least one FILE", kUsageStatus;
  // At least one argument remains here, by the operand check above.
  options.outdir = argv[i];
  options.files.assign(argv + i + 1, argv + argc);
  return 0;
}

}  // namespace batch
