#include "convert.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "conversion.h"
#include "outdir.h"
#include "launch.h"

namespace batch {

namespace {

// "kelvoran-batch: FAILED: FILE: " and the rest, in one write, so that
// lines of parallel workers never mix.
void say_failed(const Run& run, const File& file, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void say_failed(const Run& run, const File& file, const char* format, ...) {
  char text[2048];
  int n = std::snprintf(text, sizeof text, "%skelvoran-batch: FAILED: %s: ",
                        run.progress ? "\r\033[K" : "", file.path);
  if (n < 0) return;
  if (n >= static_cast<int>(sizeof text)) n = sizeof text - 1;
  va_list args;
  va_start(args, format);
  const int m = std::vsnprintf(text + n, sizeof text - n, format, args);
  va_end(args);
  std::size_t length = m < 0 ? n : std::min<std::size_t>(n + m, sizeof text - 2);
  text[length++] = '\n';
  (void)!write(STDERR_FILENO, text, length);
}

// The lock of the file, held until closed. Returns the descriptor, -1
// when another run holds it, or -2 when it cannot be taken (errno set).
int take_lock(const Run& run, const File& file, bool wait) {
  const int fd = openat(run.locks, file.name.data(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC |
                        O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) return -2;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -2;
  }
  // A lock dies with its holder, so a run killed never blocks anyone.
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      close(fd);
      return -2;
    }
    if (!wait) {
      close(fd);
      return -1;
    }
    if (run.stop->load() != 0) {
      close(fd);
      return -1;
    }
    const timespec pause = {0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  return fd;
}

// Names of one slot's files in the work directory.
struct WorkNames {
  char output[24];
  char report[24];
  char errors[24];
  explicit WorkNames(int slot) {
    std::snprintf(output, sizeof output, "%d.dat", slot);
    std::snprintf(report, sizeof report, "%d.txt", slot);
    std::snprintf(errors, sizeof errors, "%d.err", slot);
  }
};

// The check writes its expected report through the record layer's unit 6,
// which is one per process: one check at a time.
pthread_mutex_t check_lock = PTHREAD_MUTEX_INITIALIZER;

// Whether the output and report in OUTDIR are exactly what kelvoran makes
// of the input. Sets why when they cannot even be read.
bool pair_verifies(const Run& run, const File& file, int input, const char*& why) {
  const int output = open_regular(run.outdir, file.name.data());
  const int report = output < 0 ? -1 : open_regular(run.outdir, file.report);
  bool verifies = false;
  if (output >= 0 && report >= 0 && lseek(input, 0, SEEK_SET) == 0) {
    check::ConversionVerdict verdict;
    pthread_mutex_lock(&check_lock);
    const int e = check::check_conversion(input, output, report, verdict);
    pthread_mutex_unlock(&check_lock);
    if (e != 0) why = std::strerror(e);
    verifies = e == 0 && verdict.input_converts && verdict.output_verifies &&
               verdict.report_verifies;
  }
  if (output >= 0) close(output);
  if (report >= 0) close(report);
  return verifies;
}

// The first line of kelvoran's standard error, for the message.
void first_line(int errors, char* line, std::size_t size) {
  const ssize_t n = pread(errors, line, size - 1, 0);
  line[n > 0 ? n : 0] = '\0';
  line[std::strcspn(line, "\n")] = '\0';
}

// Moves a failed conversion's files from the work directory to failed/,
// durably. Returns false with a message when failed/ is unusable.
bool keep_failure(const Run& run, const File& file, const WorkNames& work, int report,
                  int errors, const char* line) {
  const int failed = open_dir(run.outdir, kFailedDir.data(), true);
  if (failed < 0) {
    say_failed(run, file, "%s (%s/failed is not a directory of its own: nothing is kept)", line,
               run.outdir_path);
    return false;
  }
  const int output = open_regular(run.work, work.output);
  if (run.sync) {
    if (output >= 0) fsync(output);
    fsync(report);
    fsync(errors);
  }
  const bool moved = (output < 0 || move_regular(run.work, work.output, failed, file.name.data())) &&
                     move_regular(run.work, work.report, failed, file.report) &&
                     move_regular(run.work, work.errors, failed, file.errors);
  if (output >= 0) close(output);
  if (moved && run.sync) fsync(failed);
  close(failed);
  if (!moved) {
    say_failed(run, file, "%s (a file that is not ours is in the way in %s/failed)", line,
               run.outdir_path);
    return false;
  }
  say_failed(run, file, "%s (see %s/failed/%s)", line, run.outdir_path, file.errors);
  return true;
}

// Sets aside an output or report in OUTDIR that does not verify, so that
// the conversion never overwrites what may be all that is left of a file.
bool set_aside(const Run& run, const File& file) {
  if (!exists_at(run.outdir, file.name.data()) && !exists_at(run.outdir, file.report)) return true;
  const int failed = open_dir(run.outdir, kFailedDir.data(), true);
  const int previous = failed < 0 ? -1 : open_dir(failed, kPreviousDir.data(), true);
  bool moved = previous >= 0;
  for (const char* name : {file.name.data(), static_cast<const char*>(file.report)}) {
    if (moved && exists_at(run.outdir, name)) moved = move_regular(run.outdir, name, previous, name);
  }
  if (moved && run.sync) moved = fsync(previous) == 0 && fsync(run.outdir) == 0;
  if (previous >= 0) close(previous);
  if (failed >= 0) close(failed);
  if (!moved)
    say_failed(run, file, "its older output does not verify and cannot be set aside in %s/failed/previous",
               run.outdir_path);
  return moved;
}

// Runs kelvoran on input in the work directory and makes the result
// public: the pair under its good names, or the remains in failed/.
void convert(const Run& run, int slot, File& file, int input) {
  const WorkNames work(slot);
  unlinkat(run.work, work.output, 0);
  const int report = create_file(run.work, work.report);
  const int errors = report < 0 ? -1 : create_file(run.work, work.errors);
  pid_t pid = 0;
  int e = errors < 0 ? errno : spawn_kelvoran({run.kelvoran, run.work, input, work.output, report, errors}, pid);
  if (e != 0) {
    say_failed(run, file, "cannot start %s: %s", run.kelvoran, std::strerror(e));
  } else {
    const int status = wait_kelvoran(pid);
    const int output = status == 0 ? open_regular(run.work, work.output) : -1;
    if (output >= 0) {
      const bool synced = !run.sync || (fsync(output) == 0 && fsync(report) == 0);
      const bool placed = synced && move_regular(run.work, work.output, run.outdir, file.name.data()) &&
                          move_regular(run.work, work.report, run.outdir, file.report) &&
                          (!run.sync || fsync(run.outdir) == 0);
      close(output);
      if (placed) {
        file.outcome = Outcome::converted;
        forget_failure(run.outdir, file);
      } else {
        say_failed(run, file, "%s",
                   synced ? "converted, but a file that is not ours took its name meanwhile"
                          : "converted, but the output could not be written to disk");
      }
    } else {
      char line[512];
      if (status < 0)
        std::snprintf(line, sizeof line, "kelvoran was killed by signal %d", -status);
      else
        first_line(errors, line, sizeof line);
      if (line[0] == '\0')
        std::snprintf(line, sizeof line, "kelvoran ended with status %d and no output", status);
      if (status < 0) file.signal = -status;
      keep_failure(run, file, work, report, errors, line);
    }
  }
  if (file.outcome != Outcome::converted) file.outcome = Outcome::failed;
  if (report >= 0) close(report);
  if (errors >= 0) close(errors);
  for (const char* name : {work.output, work.report, work.errors}) unlinkat(run.work, name, 0);
}

}  // namespace

Step convert_file(const Run& run, int slot, File& file, bool wait) {
  const int lock = take_lock(run, file, wait);
  if (lock == -1) {
    if (!wait) return Step::busy;
    file.outcome = Outcome::not_done;
    return Step::done;
  }
  file.outcome = Outcome::failed;
  if (lock == -2) {
    say_failed(run, file, "cannot lock it in %s/%s-locks: %s", run.outdir_path,
               kHiddenPrefix.data(), std::strerror(errno));
    return Step::done;
  }
  const int input = open(file.path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  struct stat st;
  if (input < 0 || fstat(input, &st) != 0) {
    // kelvoran would create a missing input, empty, and fail on it.
    say_failed(run, file, "%s", errno == ENOENT ? "no such model file" : std::strerror(errno));
  } else if (!S_ISREG(st.st_mode)) {
    say_failed(run, file, "not a regular file");
  } else if (const char* in_the_way = first_not_regular(run.outdir, file)) {
    say_failed(run, file, "%s/%s is not a regular file; it is left as it is", run.outdir_path,
               in_the_way);
  } else {
    const char* why = nullptr;
    if (pair_verifies(run, file, input, why)) {
      file.outcome = Outcome::skipped;
    } else if (why != nullptr) {
      say_failed(run, file, "its output cannot be checked: %s", why);
    } else if (set_aside(run, file)) {
      convert(run, slot, file, input);
    }
  }
  if (input >= 0) close(input);
  close(lock);
  return Step::done;
}

}  // namespace batch
