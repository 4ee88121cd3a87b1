// kelvoran-check: says what a model file is and what kelvoran will do with
// it, and checks that an output file and a report are exactly what kelvoran
// makes of it. It only reads: it never creates, changes or locks a file.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "run.h"

#ifndef KELVORAN_VERSION
// Used when the build defines no version; --version then prints this.
#define KELVORAN_VERSION "0"
#endif

namespace {

using namespace check;

// The status that the usage text lists for a wrong command line.
constexpr int kUsageStatus = 64;
constexpr int kLongestWait = 86400;

constexpr char kUsage[] =
    "usage: kelvoran-check [-q | --json] [--wait SECONDS] INFILE [OUTFILE [REPORT]]\n"
    "       kelvoran-check [-q | --json] [--wait SECONDS] --no-input OUTFILE REPORT\n"
    "Says what INFILE is and what kelvoran would do with it; with OUTFILE,\n"
    "checks that OUTFILE is exactly kelvoran's conversion of INFILE; with\n"
    "REPORT, that REPORT is exactly what kelvoran prints for INFILE.\n"
    "With --no-input, when INFILE is gone: checks that OUTFILE holds 114 whole\n"
    "records, REPORT is a whole report, and each level's largest and smallest\n"
    "value in OUTFILE are the ones REPORT prints; other values are not seen.\n"
    "\n"
    "  -q, --quiet        print nothing; the exit status tells\n"
    "      --json         print one JSON object\n"
    "      --no-input     check OUTFILE against REPORT, without INFILE\n"
    "      --wait SECONDS give up on a pipe that gives no byte for this long\n"
    "                     (default 10)\n"
    "      --help         print this help\n"
    "      --version      print the version\n"
    "\n"
    "Exit status: 0 kelvoran converts INFILE as intended (and OUTFILE and\n"
    "REPORT verify); 1 kelvoran would fail, the check cannot tell, OUTFILE or\n"
    "REPORT is not what kelvoran makes, or the check failed; 2 kelvoran would\n"
    "report success but INFILE is not the layout it expects; 64 a wrong\n"
    "command line. With --no-input: 0 they agree, 1 they do not or the check\n"
    "failed.\n";

// The check's one way to say something went wrong: a line on standard
// error. Returns `status`, for the caller to end with.
__attribute__((format(printf, 2, 3))) int complain(int status, const char* format, ...) {
  std::fputs("kelvoran-check: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  return status;
}

int usage_error(const char* what, const char* arg) {
  return complain(kUsageStatus, "%s%s\nTry 'kelvoran-check --help'.", what, arg);
}

int print_and_flush(const char* text) {
  std::fputs(text, stdout);
  if (std::fflush(stdout) == 0) return 0;
  return complain(1, "writing to standard output: %s", std::strerror(errno));
}

enum class Mode { text, quiet, json };

// names gathers up to three positional arguments in order. Only after all options are read does
// parse give them their roles, because the roles depend on --no-input.
struct CommandLine {
  Mode mode = Mode::text;
  Files files;
  const char* names[3] = {};
  int count = 0;
};

// A whole number of seconds from 1 to a day, or 0.
int parse_wait(const char* text) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  // Rejects overflow (errno set), empty text, trailing characters such as "10s", and values out of
  // range. "0" fails through v < 1, so a return of 0 can only mean failure.
  if (errno != 0 || end == text || *end != '\0' || v < 1 || v > kLongestWait) return 0;
  return static_cast<int>(v);
}

// Parses the command line into `c`. False when the command ends here,
// with `status`: a wrong command line, --help or --version.
bool parse(int argc, char** argv, CommandLine& c, int& status) {
  // Records the status and returns false, so each early exit is a single return statement.
  auto end = [&](int s) {
    status = s;
    return false;
  };
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // A lone "-" is too short to be an option and counts as a file name. After "--", every
    // argument is a name.
    if (options_done || a.size() < 2 || a[0] != '-') {
      // A fourth name is refused rather than ignored.
      if (c.count == 3) return end(usage_error("too many files: ", argv[i]));
      c.names[c.count++] = argv[i];
    } else if (a == "--") {
      options_done = true;
    } else if (a == "--help") {
      return end(print_and_flush(kUsage));
    } else if (a == "--version") {
      return end(print_and_flush("kelvoran-check " KELVORAN_VERSION "\n"));
    } else if (a == "-q" || a == "--quiet") {
      c.mode = Mode::quiet;
    } else if (a == "--json") {
      c.mode = Mode::json;
    } else if (a == "--no-input") {
      c.files.no_input = true;
    } else if (a == "--wait" || a.starts_with("--wait=")) {
      // "--wait" takes the next argument, or "" when none is left, which parse_wait rejects.
      // "--wait=5" takes the text after its seven-character prefix.
      const char* value = a == "--wait" ? (i + 1 < argc ? argv[++i] : "") : argv[i] + 7;
      // Repeated options overwrite each other: the last --wait, and the last of -q and --json,
      // wins.
      if ((c.files.wait_seconds = parse_wait(value)) == 0)
        return end(usage_error("--wait takes a whole number of seconds from 1 to 86400: ", value));
    } else {
      return end(usage_error("unknown option: ", argv[i]));
    }
  }
  if (c.files.no_input) {
    // Exactly two names are required, in the order OUTFILE then REPORT.
    if (c.count != 2) return end(usage_error("--no-input takes OUTFILE and REPORT", ""));
    c.files.out = c.names[0];
    c.files.report = c.names[1];
    return true;
  }
  if (c.count == 0) return end(usage_error("no INFILE given", ""));
  c.files.in = c.names[0];
  // names is zero-initialised, so out and report stay null when only INFILE was given.
  c.files.out = c.names[1];
  c.files.report = c.names[2];
  return true;
}

Findings findings;

}  // namespace

int main(int argc, char** argv) {
  CommandLine c;
  if (int status = 0; !parse(argc, argv, c, status)) return status;
  const char* failed = nullptr;
  // A nonzero result is an errno value, with failed naming the file. ETIMEDOUT gets its own
  // message, saying how long the --wait limit was.
  if (const int e = run(c.files, findings, failed); e != 0) {
    if (e == ETIMEDOUT) return complain(1, "%s: input stalled for %d s", failed, c.files.wait_seconds);
    return complain(1, "%s: %s", failed, std::strerror(e));
  }
  // Quiet mode prints nothing; the exit status from findings is its only answer.
  if (c.mode == Mode::text) print_text(findings);
  if (c.mode == Mode::json) print_json(findings);
  // fflush reports a failed final write, and ferror also catches errors from earlier writes that
  // were already flushed. Either one turns the exit status into 1, whatever the findings.
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    return complain(1, "writing the report: %s", std::strerror(errno));
  return findings.status;
}
