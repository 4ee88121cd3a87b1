// kelvoran-series: writes the GrADS descriptor of a whole converted run,
// one output file per time, so that GrADS and CDO read the run as one data
// set with a time axis. It reads the outputs' sizes, never their contents,
// and writes nothing but the descriptor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "descriptor.h"
#include "host.h"
#include "kelvoran_layout.h"
#include "name_template.h"
#include "command_line.h"
#include "publish.h"
#include "scan.h"

#ifndef KELVORAN_VERSION
// Used when the build gives no KELVORAN_VERSION, and joined into the --version text by literal
// concatenation.
#define KELVORAN_VERSION "0"
#endif

namespace {

using namespace series;

constexpr char kUsage[] =
    "usage: kelvoran-series -o DESCRIPTOR --start DATE --step STEP [-f] [--allow-gaps] TEMPLATE\n"
    "Writes DESCRIPTOR, a GrADS descriptor of a whole converted run that GrADS\n"
    "and CDO read as one data set with a time axis. TEMPLATE names the output\n"
    "of each time with GrADS's tokens, as 'converted/%y4/%m2/%d2/t%h2.dat':\n"
    "  %y4 %m2 %d2 %h2 %n2  year, month, day, hour and minute of the time\n"
    "  %f2 %f3              hours since the start, at least 2 or 3 digits\n"
    "The time axis runs from DATE to the last time whose output exists; every\n"
    "time in it whose output is missing or not a whole kelvoran output is named\n"
    "on standard error.\n"
    "\n"
    "  -o DESCRIPTOR   the descriptor to write; it names the outputs relative to\n"
    "                  its own directory\n"
    "  --start DATE    the first time, as 2025-01-01T00 (or 2025-01-01T00:30)\n"
    "  --step STEP     the time between outputs: a number of mn, hr (h) or dy (d)\n"
    "  -f              replace DESCRIPTOR if it exists\n"
    "  --allow-gaps    write the descriptor even when outputs are missing: GrADS\n"
    "                  shows those times as undefined, while CDO's import_binary\n"
    "                  stops before the first of them\n"
    "  --help          print this help\n"
    "  --version       print the version\n"
    "\n"
    "Exit status: 0 written; 1 an output missing (without --allow-gaps) or not\n"
    "whole, no output found, DESCRIPTOR exists, or it cannot be written; 64 a\n"
    "wrong command line.\n";

// The command's one way to say something went wrong. Returns `status`.
__attribute__((format(printf, 2, 3))) int complain(int status, const char* format, ...) {
  std::fputs("kelvoran-series: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  // Returning status lets callers write return complain(...); status 0 is used for per-output
  // notes that do not end the run.
  return status;
}

int print_and_flush(const char* text) {
  std::fputs(text, stdout);
  // The flush surfaces a failed write to standard output, which is reported with status 1.
  if (std::fflush(stdout) == 0) return 0;
  return complain(1, "writing to standard output: %s", std::strerror(errno));
}

[[noreturn]] void out_of_memory() {
  std::fputs("kelvoran-series: out of memory\n", stderr);
  // _Exit skips destructors, atexit handlers and stream flushing, which is why the message goes
  // out first with fputs.
  std::_Exit(1);
}

// Closed standard streams would otherwise be taken by the descriptor, and
// messages written into it.
void hold_standard_streams() {
  // open returns the lowest free descriptor, so each of 0, 1 and 2 found closed is filled with
  // /dev/null, the lower ones being open by then; the loop stops at the first failed open.
  for (int fd = 0; fd < 3; ++fd)
    if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) < 0) return;
}

bool read_whole(const std::string& path, std::string& text) {
  std::FILE* f = host::fopen(path.c_str(), "r");
  if (f == nullptr) return false;
  char buffer[8192];
  // fread returns 0 both at end of file and on error; ferror below tells them apart.
  for (std::size_t n; (n = host::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  const bool ok = !std::ferror(f);
  // errno is saved across fclose so the caller's strerror reports the read error, not what fclose
  // left.
  const int error = errno;
  host::fclose(f);
  errno = error;
  return ok;
}

void describe_gap(const Gap& gap) {
  const std::string when = iso_text(gap.time);
  // Checked in this order: missing, then a nonzero error, then not a file, then a size other than
  // kCompleteOutputBytes.
  if (gap.missing())
    complain(0, "%s: %s is missing", when.c_str(), gap.path.c_str());
  else if (gap.error != 0)
    complain(0, "%s: %s: %s", when.c_str(), gap.path.c_str(), std::strerror(gap.error));
  else if (gap.not_file)
    complain(0, "%s: %s is not a file", when.c_str(), gap.path.c_str());
  else
    complain(0, "%s: %s is %lld bytes, not a whole output (%lld)", when.c_str(), gap.path.c_str(),
             static_cast<long long>(gap.size), static_cast<long long>(layout::kCompleteOutputBytes));
}

// A descriptor that may be written: not a directory, not there yet unless
// it is to be replaced, and none of the run's outputs.
int check_descriptor_name(const Options& o, const Span* span) {
  struct stat st;
  // lstat judges a symbolic link itself, and any lstat failure counts as no file, so the name may
  // be written.
  if (lstat(o.descriptor.c_str(), &st) != 0) return 0;
  if (S_ISDIR(st.st_mode)) return complain(1, "%s is a directory", o.descriptor.c_str());
  if (!o.replace) return complain(1, "%s exists; -f replaces it", o.descriptor.c_str());
  // Without a span, as on the first call from main, nothing is compared; with one, each output's
  // device and inode are matched, so another name of the same file is caught.
  for (const auto& out : span ? span->outputs : std::vector<FileIdentity>{})
    if (out.dev == st.st_dev && out.ino == st.st_ino)
      return complain(kUsageStatus, "%s is an output of the run", o.descriptor.c_str());
  return 0;
}

int write_series(int argc, char** argv, const Options& o, const NameTemplate& names,
                 const Span& span) {
  const std::string ctl_path = find_kelvoran_ctl();
  std::string ctl;
  if (!read_whole(ctl_path, ctl))
    return complain(1, "cannot read kelvoran's descriptor %s: %s", ctl_path.c_str(), std::strerror(errno));
  int error = 0;
  // dset always starts with '^', so messages print it from dset.c_str() + 1.
  const std::string dset = relative_dset(o.descriptor, o.name_template, names.fixed_directory(), error);
  if (dset.empty())
    return complain(1, "cannot find the directory of %s: %s", o.descriptor.c_str(), std::strerror(error));
  // GrADS and CDO both end the dset path at a blank.
  if (dset.find_first_of(" \t") != std::string::npos)
    return complain(1, "GrADS and CDO cannot read a blank in the outputs' path from %s, %s: write "
                    "the descriptor into a directory below the blank", o.descriptor.c_str(), dset.c_str() + 1);
  std::string missing;
  // The axis has span.steps times from o.start, one every o.step, and the quoted command line goes
  // into the descriptor's first comment line.
  const std::string text = compose_descriptor(
      ctl, {dset, span.steps, o.start, o.step, quoted_command(argc, argv)}, missing);
  if (text.empty()) return complain(1, "%s has no %s line", ctl_path.c_str(), missing.c_str());
  // EEXIST from publish gets the same message as an existing descriptor refused without -f.
  if (const int e = publish(o.descriptor, text, o.replace); e != 0)
    return e == EEXIST ? complain(1, "%s exists; -f replaces it", o.descriptor.c_str())
                       : complain(1, "cannot write %s: %s", o.descriptor.c_str(), std::strerror(e));
  // The last time is start + (steps - 1) * step: 4 steps of 6hr from 2025-01-01T00 end at
  // 2025-01-01T18.
  std::printf("%s: %d time%s from %s to %s, every %s", o.descriptor.c_str(), span.steps,
              span.steps == 1 ? "" : "s", iso_text(o.start).c_str(),
              iso_text(o.start + (span.steps - 1) * o.step).c_str(), grads_increment(o.step).c_str());
  // Only missing outputs can be gaps here, since main returns before this on any other gap.
  if (!span.gaps.empty()) std::printf(", %zu missing", span.gaps.size());
  return print_and_flush("\n");
}

}  // namespace

int main(int argc, char** argv) {
  // Done before anything is opened, so the descriptor can never take descriptor 0, 1 or 2.
  hold_standard_streams();
  // A failed allocation then ends the program with status 1 instead of throwing.
  std::set_new_handler(out_of_memory);
  Options o;
  if (const std::string why = parse_options(argc, argv, o); !why.empty())
    return complain(kUsageStatus, "%s\nTry 'kelvoran-series --help'.", why.c_str());
  // parse_options stops at whichever of --help and --version comes first, so only that one is set.
  if (o.help) return print_and_flush(kUsage);
  if (o.version) return print_and_flush("kelvoran-series " KELVORAN_VERSION "\n");
  std::string bad;
  const auto names = NameTemplate::parse(o.name_template, bad);
  if (!names)
    return complain(kUsageStatus, "TEMPLATE has %s, which is no time token: %%y4 %%m2 %%d2 %%h2 "
                    "%%n2 %%f2 %%f3 are", bad.c_str());
  for (const char c : o.name_template)
    if (static_cast<unsigned char>(c) < 0x20)
      return complain(kUsageStatus, "TEMPLATE has a control character, which a descriptor cannot hold");
  // A first check before scanning, with no outputs to compare yet, so an existing descriptor fails
  // before any output is read.
  if (const int status = check_descriptor_name(o, nullptr); status != 0) return status;

  Span span;
  if (const int e = scan_run(*names, o.start, o.step, span); e != 0)
    return complain(1, "finding the outputs: %s", std::strerror(e));
  // Two consecutive times expanded to one name; alike_time is the later of the two, as the message
  // shows.
  if (span.alike)
    return complain(kUsageStatus, "TEMPLATE gives %s and %s the same name, %s: it needs a token "
                    "that changes every %s", iso_text(span.alike_time - o.step).c_str(),
                    iso_text(span.alike_time).c_str(), names->expand(span.alike_time, o.start).c_str(),
                    grads_increment(o.step).c_str());
  // No step was counted, so the message names the output expected at the start time.
  if (span.steps == 0)
    return complain(1, "no output found; the first would be %s",
                    names->expand(o.start, o.start).c_str());
  // Repeated with the scanned outputs, so a descriptor that is one of them is refused even with
  // -f.
  if (const int status = check_descriptor_name(o, &span); status != 0) return status;
  std::size_t missing = 0;
  for (const Gap& gap : span.gaps) {
    describe_gap(gap);
    missing += gap.missing() ? 1 : 0;
  }
  // A gap that is not a missing file is an output present but not whole, and it stops the run even
  // with --allow-gaps.
  if (missing < span.gaps.size())
    return complain(1, "%zu of %d outputs exist but are not whole; no descriptor written",
                    span.gaps.size() - missing, span.steps);
  // Missing outputs alone stop the run only without --allow-gaps.
  if (missing > 0 && !o.allow_gaps)
    return complain(1, "%zu of %d outputs are missing; no descriptor written (--allow-gaps "
                    "writes one in which GrADS shows them as undefined)", missing, span.steps);
  // Every check has passed; only now is kelvoran's descriptor read and the new one written.
  return write_series(argc, argv, o, *names, span);
}
