/*
 * Checks, without writing to OUTDIR, whether OUTDIR holds each pending file's exact output and
 * report. check_files opens OUTDIR and starts `jobs` worker threads that share one Checks record.
 * Each worker claims the next file index from an atomic counter, judges that file with check_file,
 * hands the result to the reporter, and posts to an eventfd when it runs out of files. Meanwhile
 * the main thread polls that eventfd and the signalfd and redraws progress; a signal sets stop.
 * Files still pending at the end become not_done before the summary and the exit status are
 * produced.
 */
#include "check_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <thread>

#include "host.h"
#include "outdir.h"
#include "unique_fd.h"
#include "verify_pair.h"

namespace batch {

namespace {

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  // Only differences of this value are used, so the clock's starting point does not matter; tv_sec
  // 5 with tv_nsec 250000000 gives 5.25.
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

void differs(File& file, Reason why) {
  file.outcome = Outcome::differs;
  file.reason = std::move(why);
}

// The verdict of the pair in holder, as the account gives it.
void judge(File& file, int input, int holder) {
  // The pair is looked up by its leaf names inside holder, the already opened directory that holds
  // the output.
  const PairVerdict v = verify_pair(input, holder, leaf_of(file.output), leaf_of(file.report));
  switch (v.state) {
    case PairState::verified: file.outcome = Outcome::verified; break;
    case PairState::missing: file.outcome = Outcome::missing; break;
    case PairState::differs:
    case PairState::fails: differs(file, {v.why}); break;
    case PairState::another_layout: differs(file, {"another layout: " + v.why}); break;
    // The host's error number is kept in the reason, so text() can append its strerror.
    case PairState::unreadable: differs(file, {"it cannot be checked", v.error}); break;
  }
}

// The files the workers take in turn, and how they tell the main thread.
struct Checks {
  // This is -1 when OUTDIR does not exist; check_file then reports every file as missing.
  int outdir;
  const std::string& outdir_path;
  std::vector<File>& files;
  Reporter& reporter;
  // Each fetch-and-increment hands an index to exactly one worker.
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  // Each worker adds 1 as it leaves; a read returns the sum and resets it, so several exits
  // between polls are counted together.
  UniqueFd done{eventfd(0, EFD_CLOEXEC)};

  void work() {
    // stop is tested before an index is claimed, so a stopped worker finishes the file it holds
    // but takes no new one.
    for (std::size_t i; !stop && (i = next++) < files.size();) {
      File& f = files[i];
      if (f.duplicate || f.outcome != Outcome::pending) continue;
      check_file(outdir, outdir_path, f);
      reporter.result(f);
    }
    // Posted however the loop ended, because wait_for returns only after every worker has posted.
    const std::uint64_t one = 1;
    (void)!write(done.get(), &one, sizeof one);
  }
};

// Waits for the workers, redrawing the progress line; a signal stops them
// after the file each is on. Returns the signal, or 0.
int wait_for(Checks& checks, std::size_t workers, int signals) {
  int signal = 0;
  pollfd fds[2] = {{signals, POLLIN, 0}, {checks.done.get(), POLLIN, 0}};
  for (std::size_t ended = 0; ended < workers;) {
    // The value redraw returns is used as the poll timeout. An interrupted poll goes round again;
    // any other poll error leaves the loop, and check_files still joins the workers.
    if (poll(fds, 2, checks.reporter.redraw(false)) < 0 && errno != EINTR) break;
    signalfd_siginfo info;
    if ((fds[0].revents & POLLIN) && read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      // Only the first signal is kept for the exit status; later ones only set stop again.
      if (signal == 0) signal = static_cast<int>(info.ssi_signo);
      checks.stop = true;
    }
    std::uint64_t n = 0;
    if ((fds[1].revents & POLLIN) && read(checks.done.get(), &n, sizeof n) == static_cast<ssize_t>(sizeof n))
      ended += n;
  }
  return signal;
}

}  // namespace

void check_file(int outdir, const std::string& outdir_path, File& file) {
  const double start = now();
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; fstat then rejects anything
  // that is not a regular file.
  const UniqueFd input(host::openat(AT_FDCWD, file.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat st;
  if (!input || fstat(input.get(), &st) != 0) {
    differs(file, errno == ENOENT ? Reason{"no such model file"} : Reason{"cannot read it", errno});
  } else if (!S_ISREG(st.st_mode)) {
    differs(file, {"not a regular file"});
  } else if (outdir < 0) {
    file.outcome = Outcome::missing;
  } else if (const UniqueFd holder = open_holder(outdir, file.output, false, false); holder) {
    judge(file, input.get(), holder.get());
  } else if (errno == ENOENT) {
    file.outcome = Outcome::missing;
  } else {
    // For "a/b/x.dat" this is "a/b", the directory that could not be opened.
    const std::string dir = file.output.substr(0, file.output.rfind('/'));
    differs(file, errno == ELOOP || errno == ENOTDIR ? Reason{outdir_path + "/" + dir + " is not a directory of its own"}
                                                     : Reason{"cannot read " + outdir_path + "/" + dir, errno});
  }
  file.seconds = now() - start;
}

int check_files(const Options& options, int jobs, std::vector<File>& files, Reporter& reporter, std::FILE* out,
                int signals) {
  const UniqueFd outdir(host::openat(AT_FDCWD, options.outdir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A missing OUTDIR is not an error: outdir stays invalid and every file comes out missing.
  if (!outdir && errno != ENOENT) return reporter.say(Reason{"cannot read " + options.outdir, errno}), 1;
  // Checks holds references to options.outdir, files and reporter, and the workers are joined
  // before these go away.
  Checks checks{outdir.get(), options.outdir, files, reporter};
  std::vector<std::thread> workers;
  for (int j = 0; j < jobs; ++j) workers.emplace_back([&checks] { checks.work(); });
  reporter.redraw(true);
  const int signal = wait_for(checks, workers.size(), signals);
  for (std::thread& w : workers) w.join();
  for (File& f : files)
    if (f.outcome == Outcome::pending && !f.duplicate) f.outcome = Outcome::not_done;
  reporter.finish();
  if (signal != 0) reporter.say(std::string("interrupted by ") + strsignal(signal) + ": no new file checked");
  const bool written = Reporter::summary(out, files, {true, options.json, options.outdir});
  // For example, SIGINT (2) gives 130.
  if (signal != 0) return 128 + signal;
  const Tally t = count_outcomes(files);
  return written && t.differs == 0 && t.missing == 0 && t.not_done == 0 ? 0 : 1;
}

}  // namespace batch
