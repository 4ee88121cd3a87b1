#include "run_batch.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "check_run.h"
#include "host.h"
#include "launch.h"
#include "leftovers.h"
#include "listing.h"
#include "outdir.h"
#include "pool.h"
#include "reporter.h"

namespace batch {

namespace {

constexpr char kLockDir[] = ".kelvoran-batch-locks";

int processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::clamp(CPU_COUNT(&set), 1, kMaxJobs);
  return std::clamp(static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)), 1, kMaxJobs);
}

bool same(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The directory a path names a file in, as the host finds it.
bool parent_of(const std::string& path, struct stat& st) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return stat(dir.c_str(), &st) == 0;
}

// Inputs that the run would write over or move: one inside OUTDIR,
// failed/ or failed/previous/ (where its own name is written), or the same
// file as anything the run writes there. Each is said; returns how many.
int find_inputs_in_outdir(const std::string& outdir_path, const std::vector<File>& files, Reporter& reporter) {
  UniqueFd dirs[3];
  dirs[0] = UniqueFd(host::openat(AT_FDCWD, outdir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirs[0]) return 0;  // a new OUTDIR holds no input
  dirs[1] = open_dir(dirs[0].get(), kFailedDir.data(), false, false);
  if (dirs[1]) dirs[2] = open_dir(dirs[1].get(), kPreviousDir.data(), false, false);
  std::vector<struct stat> places;
  std::vector<std::pair<dev_t, ino_t>> written;  // everything the run may write over
  for (const UniqueFd& dir : dirs) {
    struct stat st;
    if (!dir || fstat(dir.get(), &st) != 0) continue;
    places.push_back(st);
    for (const File& f : files) {
      for (const std::string* name : {&f.output, &f.report, &f.errors}) {
        if (!f.duplicate && fstatat(dir.get(), name->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
          written.emplace_back(st.st_dev, st.st_ino);
      }
    }
  }
  std::sort(written.begin(), written.end());
  int conflicts = 0;
  for (const File& f : files) {
    if (f.duplicate || !f.exists || f.outcome != Outcome::pending) continue;
    struct stat parent;
    bool inside = std::binary_search(written.begin(), written.end(), std::pair{f.dev, f.ino});
    if (parent_of(f.path, parent))
      inside = inside || std::any_of(places.begin(), places.end(), [&](const struct stat& d) { return same(d, parent); });
    if (inside) {
      reporter.say(f.path + " is in " + outdir_path + ", where its output or failures would be written");
      ++conflicts;
    }
  }
  return conflicts;
}

// Lists and names every file and refuses the run, before anything is
// converted, when files conflict: conflicts are looked for in the whole
// list, so that every shard refuses the same. Then keeps the shard's
// files. Returns 0, or the status to end with.
int examine_files(const Options& options, std::vector<File>& files, Reporter& reporter) {
  int conflicts = 0;
  if (const int status = list_files(options, files, reporter, conflicts); status != 0) return status;
  mark_duplicates(files);
  for (const Conflict& c : find_name_conflicts(files)) {
    ++conflicts;
    if (c.other < 0)
      reporter.say(files[c.file].path + " " + c.what);
    else
      reporter.say(files[c.file].path + " and " + files[c.other].path + " would both be written as " + c.what);
  }
  conflicts += find_inputs_in_outdir(options.outdir, files, reporter);
  if (conflicts == 0) {
    keep_shard(options, files);
    return 0;
  }
  reporter.say("nothing " + std::string(options.check ? "checked" : "converted") + ": " +
               std::to_string(conflicts) + " conflict" + (conflicts == 1 ? "" : "s"));
  return kUsageStatus;
}

// INT, TERM and HUP held back and read from a descriptor, SIGPIPE ignored,
// for as long as it lives; then as they were.
class SignalsAsEvents {
 public:
  SignalsAsEvents() {
    sigset_t stop;
    sigemptyset(&stop);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop, s);
    pthread_sigmask(SIG_BLOCK, &stop, &mask_before_);
    fd_ = UniqueFd(signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK));
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &pipe_before_);
  }
  ~SignalsAsEvents() {
    // What came after the last look is taken here, not delivered on unblocking.
    while (pending() != 0) {
    }
    sigaction(SIGPIPE, &pipe_before_, nullptr);
    fd_.reset();
    pthread_sigmask(SIG_SETMASK, &mask_before_, nullptr);
  }
  int fd() const { return fd_.get(); }
  // A signal that came and was not read yet, or 0.
  int pending() const {
    signalfd_siginfo info;
    return read(fd_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
  }
  // The first of the signals that came and were not read yet, or 0.
  int first_pending() const {
    const int first = pending();
    while (pending() != 0) {
    }
    return first;
  }

 private:
  sigset_t mask_before_;
  struct sigaction pipe_before_ = {};
  UniqueFd fd_;
};

// Converts the files in OUTDIR, reached through its descriptor. Returns
// the signal that stopped the run, or 0; or -1 when OUTDIR cannot be used.
int convert_files(const Options& options, std::vector<File>& files, Run& run, int signals, Reporter& reporter) {
  const UniqueFd outdir = open_outdir(options.outdir, options.sync);
  if (!outdir) {
    const bool link = errno == ELOOP || errno == ENOTDIR;
    reporter.say(Reason{(link ? "not a directory of its own: " : "cannot use ") + options.outdir, errno});
    return -1;
  }
  const UniqueFd locks = open_dir(outdir.get(), kLockDir, true, false);
  if (!locks) return reporter.say(Reason{"cannot use the locks in " + options.outdir, errno}), -1;
  remove_abandoned_work_dirs(outdir.get(), locks.get());
  WorkDir work_dir = make_work_dir(outdir.get(), locks.get());
  if (!work_dir.dir) return reporter.say(Reason{"cannot make a private directory in " + options.outdir, errno}), -1;
  run.outdir_path = options.outdir;
  run.outdir = outdir.get();
  run.locks = locks.get();
  run.work_dir = work_dir.dir.get();
  run.sync = options.sync;
  PoolSettings settings;
  settings.jobs = std::min(options.jobs > 0 ? options.jobs : processors(), distinct_files(files));
  settings.lock_wait = options.lock_wait;
  settings.notice_after = options.wait_notice;
  settings.signals = signals;
  const int signal = run_pool(run, files, settings, reporter);
  const std::string work_path = options.outdir + "/" + work_dir.name;
  if (const int e = remove_work_dir(outdir.get(), locks.get(), work_dir); e != 0)
    reporter.say(Reason{"cannot remove the private directory " + work_path + " or its lock file", e});
  return signal;
}

}  // namespace

int run_batch(const Options& options, std::FILE* out, int err) {
  const bool progress = options.progress == Progress::shown || (options.progress == Progress::automatic && isatty(err));
  Reporter reporter(err, progress);
  const AccountStyle style{options.check, options.json, options.outdir};
  reporter.set_style(style, out);
  std::vector<File> files;
  if (const int status = examine_files(options, files, reporter); status != 0) return status;
  reporter.set_total(distinct_files(files));
  // Directories that could not be read were decided while listing.
  for (const File& f : files)
    if (f.outcome != Outcome::pending && !f.duplicate) reporter.result(f);
  const SignalsAsEvents signals;
  if (options.check) {
    const int jobs = std::clamp(options.jobs > 0 ? options.jobs : processors(), 1, std::max(1, distinct_files(files)));
    return check_files(options, jobs, files, reporter, out, signals.fd());
  }
  Run run;
  run.kelvoran = find_kelvoran();
  if (run.kelvoran.empty()) return reporter.say("kelvoran is neither next to kelvoran-batch nor on PATH"), 1;
  // kelvoran reads each input through the descriptor the batch opened and
  // checked, by this name, so it converts exactly that file and never
  // creates one.
  if (access("/proc/self/fd/0", F_OK) != 0) return reporter.say(Reason{"/proc/self/fd", errno}), 1;
  int signal = convert_files(options, files, run, signals.fd(), reporter);
  const int late = signals.first_pending();
  if (signal < 0) return late != 0 ? 128 + late : 1;
  if (signal == 0) signal = late;
  for (File& f : files)
    if (f.outcome == Outcome::pending && !f.duplicate) f.outcome = Outcome::not_done;
  reporter.finish();
  if (signal != 0) reporter.say(std::string("interrupted by ") + strsignal(signal) + ": no new file started");
  const bool written = Reporter::summary(out, files, style);
  if (signal != 0) return 128 + signal;
  const Tally t = count_outcomes(files);
  return written && t.failed == 0 && t.not_done == 0 ? 0 : 1;
}

}  // namespace batch
