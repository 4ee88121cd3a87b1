// kelvoran-batch: converts many model files with kelvoran into one output
// directory, safe to run again, alongside other runs, and in a directory
// that others can write to.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "options.h"
#include "reporter.h"
#include "run_batch.h"

#ifndef KELVORAN_VERSION
// Used in the --version line when the build does not define KELVORAN_VERSION.
#define KELVORAN_VERSION "0"
#endif

namespace {

using namespace batch;

// Printed by --help.
constexpr char kUsage[] =
    "usage: kelvoran-batch [OPTION]... OUTDIR FILE...\n"
    "       kelvoran-batch [OPTION]... --files0-from=LIST OUTDIR [FILE]...\n"
    "Converts each model FILE with kelvoran into OUTDIR/NAME, and keeps its\n"
    "report in OUTDIR/BASE.txt (NAME is FILE's last name, BASE that name\n"
    "without .dat). With -r, a FILE that is a directory is walked and every\n"
    "file under it whose name matches *.dat is converted into the same tree\n"
    "under OUTDIR: run/2025/01/01/t00.dat becomes OUTDIR/2025/01/01/t00.dat.\n"
    "Safe to run again, and by several runs at once:\n"
    "  - a file is skipped only when its output and its report are both exactly\n"
    "    what kelvoran makes of it now;\n"
    "  - an output or report that is not is moved to OUTDIR/failed/previous/,\n"
    "    numbered (NAME.1, BASE.txt.1, then .2 ...), never over an older copy,\n"
    "    and the file is converted again and counted as replaced;\n"
    "  - output and report are written in a private directory, synced to disk,\n"
    "    and moved into place only when kelvoran succeeds; every directory they\n"
    "    and failures are moved into or out of is synced before a file counts;\n"
    "  - a failed run's partial output, report and kelvoran's messages go to\n"
    "    OUTDIR/failed/NAME, BASE.txt and BASE.err, so the next run retries it;\n"
    "    so does a file of another layout, which kelvoran converts wrongly;\n"
    "  - a file that another run is converting is waited for, then checked.\n"
    "It refuses to start (status 64) when an output, report or failed/ name is\n"
    "an input, when two inputs would share a name, or when a FILE is a directory\n"
    "(without -r). Ends with \"converted N, skipped M, failed K, replaced R\",\n"
    "then one \"failed: FILE (WHY)\" or \"replaced: FILE (WHY; kept as PATH)\"\n"
    "line per such file. On SIGINT, SIGTERM or SIGHUP it starts no new file,\n"
    "lets the conversions under way finish, removes its private directory and\n"
    "prints the summary.\n"
    "\n"
    "  -j JOBS     convert up to JOBS (1 to 1024) files at once; the default is\n"
    "              the number of processors this process may use\n"
    "  -r, --recursive  walk a FILE that is a directory (symbolic links under it\n"
    "              are not followed, and OUTDIR inside it is not walked)\n"
    "  --name PATTERN  with -r, convert the files whose name matches PATTERN, a\n"
    "              shell pattern as find -name takes it (default: *.dat)\n"
    "  --files0-from=LIST  also convert the names in LIST, each ended by a NUL\n"
    "              byte (find -print0); - reads them from standard input\n"
    "  --shard I/N  of the whole list, checked for conflicts whole, convert only\n"
    "              share I of N (I from 0): N runs cover every file once\n"
    "  --check     convert nothing: say whether OUTDIR holds each file's exact\n"
    "              output and report; creates, changes and locks nothing. Ends\n"
    "              with \"verified N, differs M, missing K\" and one \"differs:\n"
    "              FILE (WHY)\" or \"missing: FILE\" line per such file\n"
    "  --json      the account as one JSON object a line on standard output: one\n"
    "              per file as it is done, then a summary object\n"
    "  --progress  show a progress line on standard error (default: on a terminal)\n"
    "  --quiet     show no progress line\n"
    "  --no-sync   do not sync to disk (scratch output that may be lost)\n"
    "  --lock-wait SECONDS\n"
    "              wait no longer than this for a file another run holds, then\n"
    "              count it failed (\"held by another run\"); the default waits\n"
    "              as long as it takes, and says so\n"
    "  --help      print this help\n"
    "  --version   print the version\n"
    "\n"
    "Exit status: 0 every file converted, skipped or replaced (with --check,\n"
    "verified); 1 a file failed (differs or is missing), or OUTDIR or kelvoran\n"
    "cannot be used; 64 a wrong command line or conflicting files; 129, 130 or\n"
    "143 stopped by SIGHUP, SIGINT or SIGTERM (the summary tells what was done).\n";

// Out of memory ends the command with one line, never a wrong account.
void out_of_memory() {
  // sizeof counts the terminating NUL, so one is subtracted to leave it out of the write.
  constexpr char kLine[] = "kelvoran-batch: out of memory\n";
  (void)!write(STDERR_FILENO, kLine, sizeof kLine - 1);
  // _exit skips stdio flushing and destructors, so no half-built summary is printed after memory
  // runs out.
  _exit(1);
}

// Standard streams that were closed would otherwise be taken by the first
// files opened, and kelvoran's messages would land in them.
void hold_standard_streams() {
  // The descriptors are checked in ascending order. open takes the lowest free descriptor, and the
  // lower ones are open by then, so each open lands exactly on the closed fd.
  for (int fd = 0; fd < 3; ++fd) {
    // F_GETFD fails only for a descriptor that is not open. If /dev/null cannot be opened, the
    // remaining streams are left as they are.
    if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) < 0) return;
  }
}

}  // namespace

// The order below matters. The new handler is installed before anything allocates, and the
// standard streams are held before any file is opened. Parsing reads only argv, and only run_batch
// touches the disk.
int main(int argc, char** argv) {
  // Any failed allocation from here on, even during option parsing, ends the process through
  // out_of_memory instead of throwing.
  std::set_new_handler(out_of_memory);
  hold_standard_streams();
  Options options;
  std::string why;
  if (parse_options(argc, argv, options, why) != 0) {
    // The message is followed by a hint to --help and written to standard error. The exit status
    // is 64.
    Reporter(STDERR_FILENO, false).say(why + "\nTry 'kelvoran-batch --help'.");
    return kUsageStatus;
  }
  // The comparison yields a bool, so the status is 1 when the usage could not be written or
  // flushed (for example, on a full disk) and 0 otherwise.
  if (options.help) return std::fputs(kUsage, stdout) < 0 || std::fflush(stdout) != 0;
  // puts returns a negative value on a write error, which gives status 1.
  if (options.version) return std::puts("kelvoran-batch " KELVORAN_VERSION) < 0;
  // The account goes to stdout and messages go straight to descriptor 2.
  return run_batch(options, stdout, STDERR_FILENO);
}
