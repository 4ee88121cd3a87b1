#include "convert.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "host.h"
#include "launch.h"
#include "leftovers.h"
#include "outdir.h"
#include "verify_pair.h"

namespace batch {

namespace {

constexpr int kLockFlags = O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// Names of one slot's files in the work directory.
struct WorkNames {
  std::string output, report, errors;
  explicit WorkNames(int slot)
      : output(std::to_string(slot) + ".dat"), report(std::to_string(slot) + ".txt"),
        errors(std::to_string(slot) + ".err") {}
};

void fail(File& file, std::string what, int error = 0, std::string kept = "") {
  file.outcome = Outcome::failed;
  file.reason = {std::move(what), error, std::move(kept)};
}

std::string in_outdir(const Run& run, const std::string& name) { return run.outdir_path + "/" + name; }
std::string in_failed(const Run& run, const std::string& name) {
  return in_outdir(run, std::string(kFailedDir) + "/" + name);
}

// fsync of fd when the run syncs; 0 or the error.
int sync_fd(const Run& run, int fd) { return !run.sync || host::fsync(fd) == 0 ? 0 : errno; }

// A pair that verifies counts as done only once it is on disk: a run with
// --no-sync may have left it in memory alone.
// holder is the directory in OUTDIR that holds the pair.
void skip(const Run& run, File& file, int holder) {
  const UniqueFd output = open_regular(holder, leaf_of(file.output).c_str());
  const UniqueFd report = open_regular(holder, leaf_of(file.report).c_str());
  int e = output && report ? 0 : errno;
  for (const int fd : {output.get(), report.get(), holder})
    if (e == 0) e = sync_fd(run, fd);
  if (e == 0) e = forget_failure(run.outdir, file, run.sync);
  if (e != 0) return fail(file, "syncing " + in_outdir(run, file.output) + " to disk", e);
  file.outcome = Outcome::skipped;
}

// name with ".N" after it: kept copies are numbered, so none is ever
// overwritten and each tells which name it was kept from.
std::string numbered(const std::string& name, int n) { return name + "." + std::to_string(n); }

// The directory part of a relative path, with its '/': "" for a flat name.
std::string dir_of(const std::string& name) { return name.substr(0, name.rfind('/') + 1); }

// The directory in OUTDIR that holds the file's pair, for messages.
std::string holder_path(const Run& run, const File& file) {
  const std::size_t slash = file.output.rfind('/');
  return slash == std::string::npos ? run.outdir_path : in_outdir(run, file.output.substr(0, slash));
}

// Moves an output or report in OUTDIR that does not verify to
// failed/previous/, under the first number free for both, so that the
// conversion never overwrites what may be all that is left of a file.
// from is the directory that holds them, -1 when there is none. Sets kept
// to where the first of them went, "" when there was none.
bool set_aside(const Run& run, File& file, int from, std::string& kept) {
  const std::string output_leaf = leaf_of(file.output), report_leaf = leaf_of(file.report);
  const bool output = from >= 0 && exists_at(from, output_leaf.c_str());
  const bool report = from >= 0 && exists_at(from, report_leaf.c_str());
  if (!output && !report) return true;
  const std::string where = in_failed(run, std::string(kPreviousDir)) + "/" + dir_of(file.output);
  const UniqueFd failed = open_dir(run.outdir, kFailedDir.data(), true, run.sync);
  const UniqueFd previous = failed ? open_dir(failed.get(), kPreviousDir.data(), true, run.sync) : UniqueFd();
  const UniqueFd to = previous ? open_holder(previous.get(), file.output, true, run.sync) : UniqueFd();
  if (!to) return fail(file, "its older output does not verify and cannot be set aside in " + where, errno), false;
  int n = 1;
  while (exists_at(to.get(), numbered(output_leaf, n).c_str()) || exists_at(to.get(), numbered(report_leaf, n).c_str()))
    ++n;
  for (const auto& [there, name_of] : {std::pair{output, &file.output}, std::pair{report, &file.report}}) {
    if (!there) continue;
    const std::string name = numbered(leaf_of(*name_of), n);
    if (const int e = move_regular(from, leaf_of(*name_of).c_str(), to.get(), name.c_str(), run.sync, run.sync); e != 0)
      return fail(file, "setting aside " + in_outdir(run, *name_of) + " as " + where + name, e), false;
    if (kept.empty()) kept = where + name;
  }
  return true;
}

// The message of a failed kelvoran: its own first line, or how it ended.
std::string why_kelvoran_failed(const Ended& ended) {
  if (ended.status < 0) return "kelvoran was killed by signal " + std::to_string(-ended.status);
  std::string line = ended.errors.substr(0, ended.errors.find('\n'));
  if (line.empty()) line = "kelvoran ended with status " + std::to_string(ended.status) + " and no message";
  return line;
}

// Writes kelvoran's standard error into the work directory, synced.
int write_errors(const Run& run, const std::string& name, const std::string& text) {
  const UniqueFd fd = create_file(run.work_dir, name.c_str());
  if (!fd) return errno;
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno != EINTR) return errno;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  return sync_fd(run, fd.get());
}

// Moves the partial output, if kelvoran left one, and the report to
// failed/, synced first. Returns 0 or the error; says what was kept.
int keep_output(const Run& run, const File& file, const WorkNames& names, int report, int holder,
                bool partial, std::vector<std::string>& kept) {
  const UniqueFd output = open_regular(run.work_dir, names.output.c_str());
  if (!output && errno != ENOENT) return errno;
  struct stat st {};
  int e = output && fstat(output.get(), &st) != 0 ? errno : 0;
  if (e == 0 && output) e = sync_fd(run, output.get());
  if (e == 0) e = sync_fd(run, report);
  if (e == 0 && output) e = move_regular(run.work_dir, names.output.c_str(), holder, leaf_of(file.output).c_str(), false, false);
  if (e == 0) e = move_regular(run.work_dir, names.report.c_str(), holder, leaf_of(file.report).c_str(), false, false);
  if (e == 0 && output)
    kept.push_back((partial ? "partial output of " : "its output of ") + std::to_string(st.st_size) + " bytes: " +
                   in_failed(run, file.output));
  return e;
}

// Moves a failed conversion's remains from the work directory to failed/,
// durably, and says what was kept.
void keep_failure(const Run& run, File& file, const WorkNames& names, int report, const Ended& ended,
                  const std::string& why) {
  fail(file, why.empty() ? why_kelvoran_failed(ended) : why);
  const UniqueFd failed = open_dir(run.outdir, kFailedDir.data(), true, run.sync);
  const UniqueFd holder = failed ? open_holder(failed.get(), file.output, true, run.sync) : UniqueFd();
  if (!holder) {
    file.reason.kept = "nothing is kept: " + in_outdir(run, std::string(kFailedDir)) + ": " +
                       (errno == ELOOP || errno == ENOTDIR ? "not a directory of its own" : std::strerror(errno));
    return;
  }
  // What an earlier failure left must not pass for this one's.
  forget_failure(run.outdir, file, false);
  std::vector<std::string> kept;
  int e = keep_output(run, file, names, report, holder.get(), why.empty(), kept);
  const int errors_error = e == 0 ? write_errors(run, names.errors, ended.errors) : 0;
  if (e == 0 && errors_error == 0 &&
      (e = move_regular(run.work_dir, names.errors.c_str(), holder.get(), leaf_of(file.errors).c_str(), false, false)) == 0)
    kept.push_back("see " + in_failed(run, file.errors));
  if (errors_error != 0) kept.push_back("its messages could not be kept: " + std::string(std::strerror(errors_error)));
  if (e != 0)
    kept.push_back((kept.empty() ? "nothing is kept in " : "the rest is not kept in ") + in_failed(run, "") + ": " +
                   std::strerror(e));
  else if ((e = sync_fd(run, holder.get())) != 0)
    kept = {"what is in " + in_failed(run, "") + " may be lost: syncing it: " + std::strerror(e)};
  for (const std::string& k : kept) file.reason.kept += (file.reason.kept.empty() ? "" : "; ") + k;
}

// Moves a successful conversion from the work directory to its good
// names, durably, and removes what an earlier failure left.
void place(const Run& run, File& file, const WorkNames& names, int report) {
  const UniqueFd output = open_regular(run.work_dir, names.output.c_str());
  int e = output ? sync_fd(run, output.get()) : errno;
  if (e == 0) e = sync_fd(run, report);
  if (e != 0) return fail(file, "writing its output to disk", e);
  const UniqueFd holder = open_holder(run.outdir, file.output, true, run.sync);
  e = holder ? move_regular(run.work_dir, names.output.c_str(), holder.get(), leaf_of(file.output).c_str(), false, false) : errno;
  if (e == 0) e = move_regular(run.work_dir, names.report.c_str(), holder.get(), leaf_of(file.report).c_str(), false, false);
  if (e == 0) e = sync_fd(run, holder.get());
  if (e == EEXIST) return fail(file, "converted, but a file that is not ours took its name meanwhile");
  if (e != 0) return fail(file, "placing its output as " + in_outdir(run, file.output), e);
  if ((e = forget_failure(run.outdir, file, run.sync)) != 0)
    return fail(file, "removing its earlier failure from " + in_failed(run, ""), e);
  file.outcome = Outcome::converted;
}

// Runs kelvoran on input in the work directory and makes the result
// public: the pair under its good names, or the remains in failed/.
// A conversion of a file of another layout (why says so) is kept in
// failed/ whatever kelvoran's status: it is wrong under a good name.
void convert(const Run& run, int slot, File& file, int input, const std::string& why) {
  const WorkNames names(slot);
  host::unlinkat(run.work_dir, names.output.c_str(), 0);
  const UniqueFd report = create_file(run.work_dir, names.report.c_str());
  Ended ended;
  if (!report) return fail(file, "cannot make a file in the private directory", errno);
  const int e = run_kelvoran({&run.kelvoran, run.work_dir, input, names.output.c_str(), report.get()}, ended);
  if (e != 0) {
    fail(file, "cannot start " + run.kelvoran, e);
  } else if (why.empty() && ended.status == 0 && ended.error == 0 && exists_at(run.work_dir, names.output.c_str())) {
    place(run, file, names, report.get());
  } else {
    keep_failure(run, file, names, report.get(), ended, why);
  }
  for (const std::string* name : {&names.output, &names.report, &names.errors})
    host::unlinkat(run.work_dir, name->c_str(), 0);
}

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// Converts the file unless OUTDIR holds its exact pair: a pair that differs
// is set aside and the file is replaced, a file of another layout fails.
void check_and_convert(const Run& run, int slot, File& file) {
  const UniqueFd input(host::openat(AT_FDCWD, file.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat st;
  if (!input || fstat(input.get(), &st) != 0) {
    // kelvoran would create a missing input, empty, and fail on it.
    if (errno == ENOENT) return fail(file, "no such model file");
    return fail(file, "cannot read it", errno);
  }
  if (!S_ISREG(st.st_mode)) return fail(file, "not a regular file");
  const UniqueFd holder = open_holder(run.outdir, file.output, false, false);
  if (!holder && errno != ENOENT) {
    if (errno == ELOOP || errno == ENOTDIR)
      return fail(file, "a directory on the way to " + holder_path(run, file) +
                            " is a symbolic link or no directory; it is left as it is");
    return fail(file, "cannot use " + holder_path(run, file), errno);
  }
  if (const std::string* in_the_way = first_not_regular(holder.get(), file))
    return fail(file, in_outdir(run, *in_the_way) + " is not a regular file; it is left as it is");
  PairVerdict v;
  if (holder) v = verify_pair(input.get(), holder.get(), leaf_of(file.output), leaf_of(file.report));
  if (v.state == PairState::verified) return skip(run, file, holder.get());
  if (v.state == PairState::missing) v = judge_file(input.get());  // nothing to replace: is it of our layout?
  if (v.state == PairState::unreadable) return fail(file, "it cannot be checked", v.error);
  std::string kept;
  if (!set_aside(run, file, holder.get(), kept)) return;
  convert(run, slot, file, input.get(), v.state == PairState::another_layout ? "another layout: " + v.why : "");
  if (kept.empty()) return;
  if (file.outcome == Outcome::converted)
    file.outcome = Outcome::replaced, file.reason = {v.why, 0, "kept as " + kept};
  else if (file.outcome == Outcome::failed)
    file.reason.kept = "its older pair kept as " + kept + (file.reason.kept.empty() ? "" : "; " + file.reason.kept);
}

}  // namespace

UniqueFd try_lock(const Run& run, const File& file, bool& busy, Reason& why) {
  busy = false;
  const std::string name = lock_name(file.output);
  for (;;) {
    UniqueFd fd(host::openat(run.locks, name.c_str(), kLockFlags, 0666));
    struct stat st;
    if (fd && (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))) errno = EINVAL, fd.reset();
    // A lock dies with its holder, so a run killed never blocks anyone.
    while (fd && host::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) {
        busy = true;
        return fd;
      }
      if (errno != EINTR) fd.reset();
    }
    if (!fd) {
      why = {"cannot lock it in " + in_outdir(run, std::string(kHiddenPrefix) + "-locks"), errno};
      return fd;
    }
    // The run that held it removed it when done: the lock is a new file now.
    if (still_named(run.locks, name, fd.get())) return fd;
  }
}

int wait_lock(const Run& run, const File& file, UniqueFd& lock) {
  const std::string name = lock_name(file.output);
  for (;;) {
    if (host::flock(lock.get(), LOCK_EX) != 0) return errno;
    if (still_named(run.locks, name, lock.get())) return 0;
    lock.reset(host::openat(run.locks, name.c_str(), kLockFlags, 0666));
    if (!lock) return errno;
  }
}

void release_lock(const Run& run, const File& file, UniqueFd& lock) {
  const std::string name = lock_name(file.output);
  // Removed while held, so that no lock file outlives the run; whoever
  // waits for it meanwhile finds its name gone and locks the file anew.
  if (lock && still_named(run.locks, name, lock.get())) host::unlinkat(run.locks, name.c_str(), 0);
  lock.reset();
}

void convert_file(const Run& run, int slot, File& file) {
  const double start = now();
  check_and_convert(run, slot, file);
  file.seconds = now() - start;
}

}  // namespace batch
