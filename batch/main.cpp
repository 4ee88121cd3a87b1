// kelvoran-batch: converts many model files with kelvoran into one output
// directory, safe to run again, alongside other runs, and in a directory
// that others can write to.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "convert.h"
#include "options.h"
#include "outdir.h"
#include "launch.h"
#include "summary.h"

#ifndef KELVORAN_VERSION
#define KELVORAN_VERSION "0"
#endif

namespace {

using namespace batch;

constexpr char kUsage[] =
    "usage: kelvoran-batch [-j JOBS] [--progress | --quiet] [--no-sync] OUTDIR FILE...\n"
    "Converts each model FILE with kelvoran into OUTDIR/NAME, and keeps its\n"
    "report in OUTDIR/BASE.txt (NAME is FILE's last name, BASE that name\n"
    "without .dat). Safe to run again, and by several runs at once:\n"
    "  - a file is skipped only when its output and its report are both exactly\n"
    "    what kelvoran makes of it now;\n"
    "  - an output or report that is not is moved to OUTDIR/failed/previous/,\n"
    "    and the file is converted again;\n"
    "  - output and report are written in a private directory, synced to disk,\n"
    "    and moved into place only when kelvoran succeeds;\n"
    "  - a failed run's partial output, report and standard error go to\n"
    "    OUTDIR/failed/NAME, BASE.txt and BASE.err, so the next run retries it;\n"
    "  - a file that another run is converting is waited for, then checked.\n"
    "It refuses to start (status 64) when an output, report or failed/ name is\n"
    "an input, when two inputs would share a name, or when a FILE is a directory.\n"
    "Ends with \"converted N, skipped M, failed K\" and one \"failed: FILE\" line\n"
    "per failed file.\n"
    "\n"
    "  -j JOBS     convert up to JOBS (1 to 1024) files at once; the default is\n"
    "              the number of processors this process may use\n"
    "  --progress  show a progress line on standard error (default: on a terminal)\n"
    "  --quiet     show no progress line\n"
    "  --no-sync   do not sync to disk (scratch output that may be lost)\n"
    "  --help      print this help\n"
    "  --version   print the version\n"
    "\n"
    "Exit status: 0 every file converted or skipped; 1 a file failed, or OUTDIR\n"
    "or kelvoran cannot be used; 64 a wrong command line or conflicting files;\n"
    "130 or 143 interrupted by SIGINT or SIGTERM (the summary tells what was done).\n";

constexpr char kLockDir[] = ".kelvoran-batch-locks";

std::atomic<int> stop_signal{0};

void on_signal(int signal) { stop_signal.store(signal); }

int usage_error(const char* why, const char* arg) {
  std::fprintf(stderr, "kelvoran-batch: %s%s\nTry 'kelvoran-batch --help'.\n", why, arg);
  return kUsageStatus;
}

int fail(const char* what, const char* name, int error) {
  std::fprintf(stderr, "kelvoran-batch: %s%s: %s\n", what, name, std::strerror(error));
  return 1;
}

// Standard streams that were closed would otherwise be taken by the first
// files opened, and kelvoran's messages would land in them.
void hold_standard_streams() {
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) < 0) return;
  }
}

int processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::clamp(CPU_COUNT(&set), 1, kMaxJobs);
  return std::clamp(static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)), 1, kMaxJobs);
}

void complain(void* conflicts, const File& file, const File* other, const char* what) {
  ++*static_cast<int*>(conflicts);
  if (other == nullptr)
    std::fprintf(stderr, "kelvoran-batch: %s %s\n", file.path, what);
  else
    std::fprintf(stderr, "kelvoran-batch: %s and %s would both be written as %s\n", file.path,
                 other->path, what);
}

// The directory a path names a file in, as the host finds it.
bool parent_of(const char* path, struct stat& st) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return stat(".", &st) == 0;
  char dir[4096];
  const std::size_t n = slash == path ? 1 : static_cast<std::size_t>(slash - path);
  if (n >= sizeof dir) return false;
  std::memcpy(dir, path, n);
  dir[n] = '\0';
  return stat(dir, &st) == 0;
}

bool same(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

struct Identity {
  dev_t dev;
  ino_t ino;
  bool operator<(const Identity& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

// Inputs that the run would write over or move: one inside OUTDIR,
// failed/ or failed/previous/ (where its own name is written), or the same
// file as anything the run writes there. Returns the number, or -1 when
// memory ran out.
int find_inputs_in_outdir(const char* outdir_path, File* files, int count) {
  const int outdir = open(outdir_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (outdir < 0) return 0;  // a new OUTDIR holds no input
  int dirs[3] = {outdir, open_dir(outdir, kFailedDir.data(), false), -1};
  if (dirs[1] >= 0) dirs[2] = open_dir(dirs[1], kPreviousDir.data(), false);
  struct stat dir_st[3];
  for (int d = 0; d < 3; ++d)
    if (dirs[d] < 0 || fstat(dirs[d], &dir_st[d]) != 0) dir_st[d].st_ino = 0;
  // Everything the run may write over, by identity.
  Identity* written = static_cast<Identity*>(std::malloc(sizeof(Identity) * 9 * (count > 0 ? count : 1)));
  int n = 0;
  for (int j = 0; written != nullptr && j < count; ++j) {
    if (files[j].duplicate) continue;
    for (int d = 0; d < 3; ++d) {
      for (const char* name : {files[j].name.data(), static_cast<const char*>(files[j].report),
                               static_cast<const char*>(files[j].errors)}) {
        struct stat st;
        if (dirs[d] >= 0 && fstatat(dirs[d], name, &st, AT_SYMLINK_NOFOLLOW) == 0)
          written[n++] = {st.st_dev, st.st_ino};
      }
    }
  }
  std::sort(written, written + n);
  int conflicts = written == nullptr ? -1 : 0;
  for (int i = 0; written != nullptr && i < count; ++i) {
    const File& f = files[i];
    if (f.duplicate || !f.exists) continue;
    struct stat parent;
    bool inside = std::binary_search(written, written + n, Identity{f.dev, f.ino});
    if (parent_of(f.path, parent))
      for (const struct stat& d : dir_st) inside = inside || (d.st_ino != 0 && same(d, parent));
    if (inside) {
      std::fprintf(stderr, "kelvoran-batch: %s is in %s, where its output or failures would be written\n",
                   f.path, outdir_path);
      ++conflicts;
    }
  }
  std::free(written);
  for (int fd : dirs)
    if (fd >= 0) close(fd);
  return conflicts;
}

struct Pool {
  const Run* run;
  File* files;
  int count;
  std::atomic<int> next{0};
  std::atomic<int> next_waited{0};
  std::atomic<int> first_pass_left{0};
  std::atomic<int> done{0};
  std::atomic<int> failed{0};
  bool* busy;
};

struct Worker {
  Pool* pool;
  int slot;
  pthread_t thread;
};

void finish(Pool& pool, const File& file) {
  pool.done.fetch_add(1);
  if (file.outcome == Outcome::failed) pool.failed.fetch_add(1);
}

// Takes the files in order; one that another run holds is left for the
// second pass, which waits for each such file after every worker is done
// with the first.
void* work(void* arg) {
  Worker& w = *static_cast<Worker*>(arg);
  Pool& pool = *w.pool;
  for (int i; pool.run->stop->load() == 0 && (i = pool.next.fetch_add(1)) < pool.count;) {
    File& f = pool.files[i];
    if (f.duplicate) continue;
    if (convert_file(*pool.run, w.slot, f, false) == Step::busy)
      pool.busy[i] = true;
    else
      finish(pool, f);
  }
  pool.first_pass_left.fetch_sub(1);
  while (pool.first_pass_left.load() > 0 && pool.run->stop->load() == 0) {
    const timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  for (int i; pool.run->stop->load() == 0 && (i = pool.next_waited.fetch_add(1)) < pool.count;) {
    if (!pool.busy[i]) continue;
    convert_file(*pool.run, w.slot, pool.files[i], true);
    finish(pool, pool.files[i]);
  }
  return nullptr;
}

double seconds_since(const timespec& start) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9;
}

// Runs the workers; the calling thread draws the progress line meanwhile.
void run_pool(Pool& pool, int jobs, bool progress) {
  Worker* workers = new (std::nothrow) Worker[jobs];
  if (workers == nullptr) jobs = 1;
  Worker single{};
  if (workers == nullptr) workers = &single;
  pool.first_pass_left.store(jobs);
  int started = 0;
  for (; started < jobs; ++started) {
    workers[started].pool = &pool;
    workers[started].slot = started;
    if (pthread_create(&workers[started].thread, nullptr, work, &workers[started]) != 0) break;
  }
  // Threads the host would not start: their share goes to the others.
  pool.first_pass_left.fetch_sub(jobs - started);
  if (started == 0) work(&workers[0]);
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  int distinct = 0;
  for (int i = 0; i < pool.count; ++i) distinct += pool.files[i].duplicate ? 0 : 1;
  // Drawn at least once, so that a short run shown still shows it.
  for (bool first = true; progress && (first || (pool.done.load() < distinct &&
                                                 pool.run->stop->load() == 0)); first = false) {
    char line[160];
    format_progress(line, sizeof line, pool.done.load(), distinct, pool.failed.load(),
                    seconds_since(start));
    std::fprintf(stderr, "\r\033[K%s", line);
    const timespec pause = {0, 250 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  for (int i = 0; i < started; ++i) pthread_join(workers[i].thread, nullptr);
  if (progress) std::fputs("\r\033[K", stderr);
  if (workers != &single) delete[] workers;
}

}  // namespace

int main(int argc, char** argv) {
  hold_standard_streams();
  Options options;
  const char* why = nullptr;
  const char* arg = nullptr;
  if (parse_options(argc, argv, options, why, arg) != 0) return usage_error(why, arg);
  if (options.help) return std::fputs(kUsage, stdout) < 0 || std::fflush(stdout) != 0;
  if (options.version) return std::puts("kelvoran-batch " KELVORAN_VERSION) < 0;

  const int count = options.file_count;
  File* files = new (std::nothrow) File[count];
  bool* busy = new (std::nothrow) bool[count]();
  if (files == nullptr || busy == nullptr) return fail("", "memory", ENOMEM);
  for (int i = 0; i < count; ++i) {
    File& f = files[i];
    f.path = options.files[i];
    name_file(f);
    struct stat st;
    if (stat(f.path, &st) == 0) {
      f.exists = true;
      f.directory = S_ISDIR(st.st_mode);
      f.dev = st.st_dev;
      f.ino = st.st_ino;
    }
  }
  mark_duplicates(files, count);
  int conflicts = 0;
  if (find_name_conflicts(files, count, complain, &conflicts) < 0) return fail("", "memory", ENOMEM);
  const int inside = find_inputs_in_outdir(options.outdir, files, count);
  if (inside < 0) return fail("", "memory", ENOMEM);
  conflicts += inside;
  if (conflicts > 0) {
    std::fprintf(stderr, "kelvoran-batch: nothing converted: %d conflict%s\n", conflicts,
                 conflicts == 1 ? "" : "s");
    return kUsageStatus;
  }

  char kelvoran[4096];
  if (!find_kelvoran(kelvoran, sizeof kelvoran)) {
    std::fputs("kelvoran-batch: kelvoran is neither next to kelvoran-batch nor on PATH\n", stderr);
    return 1;
  }
  // kelvoran reads each input through the descriptor the batch opened and
  // checked, by this name, so it converts exactly that file and never
  // creates one.
  if (access("/proc/self/fd/0", F_OK) != 0) return fail("", "/proc/self/fd", errno);
  const int outdir = open_outdir(options.outdir);
  if (outdir < 0)
    return fail(errno == ELOOP || errno == ENOTDIR ? "not a directory of its own: " : "cannot use ",
                options.outdir, errno);
  const int locks = open_dir(outdir, kLockDir, true);
  if (locks < 0) return fail("cannot use the locks in ", options.outdir, errno);

  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  char work_name[32];
  const int work = make_work_dir(outdir, work_name);
  if (work < 0) return fail("cannot make a private directory in ", options.outdir, errno);

  const bool progress = options.progress == Progress::shown ||
                        (options.progress == Progress::automatic && isatty(STDERR_FILENO));
  Run run;
  run.outdir_path = options.outdir;
  run.outdir = outdir;
  run.locks = locks;
  run.work = work;
  run.kelvoran = kelvoran;
  run.sync = options.sync;
  run.progress = progress;
  run.stop = &stop_signal;
  Pool pool;
  pool.run = &run;
  pool.files = files;
  pool.count = count;
  pool.busy = busy;
  const int jobs = std::min(options.jobs > 0 ? options.jobs : processors(), count);
  run_pool(pool, jobs, progress);
  remove_work_dir(outdir, work_name, work);

  const int signal = stop_signal.load();
  for (int i = 0; i < count; ++i)
    if (files[i].outcome == Outcome::pending && !files[i].duplicate) files[i].outcome = Outcome::not_done;
  if (signal != 0)
    std::fprintf(stderr, "kelvoran-batch: interrupted by %s: no new file started\n", strsignal(signal));
  const bool written = print_summary(stdout, files, count);
  if (signal != 0) return 128 + signal;
  const Tally t = count_outcomes(files, count);
  return written && t.failed == 0 && t.not_done == 0 ? 0 : 1;
}
