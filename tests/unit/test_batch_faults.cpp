// Every host call kelvoran-batch makes through the host table, made to fail
// at each of its uses in turn, with each of the errors a full, broken,
// read-only or forbidden disk gives: the account must stay true (a failure
// says the error), no good name may hold anything but the right bytes or
// what was there before, no set-aside may be lost, the work directory must
// go, and a rerun must finish what is left.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "batch_in_process.h"
#include "host.h"

namespace {

namespace fs = std::filesystem;
using in_process::BatchRun;

enum Kind { kOpenat, kMkdirat, kRenameat, kUnlinkat, kFsync, kFdatasync, kFlock, kStart, kKinds };
constexpr const char* kKindNames[kKinds] = {"openat", "mkdirat", "renameat", "unlinkat",
                                            "fsync", "fdatasync", "flock", "start_process"};

std::array<std::atomic<int>, kKinds> calls;
int fail_kind = -1;
int fail_at = 0;
int fail_errno = 0;

// Counts the call; true when it is the one to fail, errno then set.
bool fails(Kind kind) {
  if (++calls[kind] != fail_at || kind != fail_kind) return false;
  errno = fail_errno;
  return true;
}

const HostCalls kFaulty = [] {
  HostCalls t = host_calls_libc;
  t.openat = [](int d, const char* p, int f, mode_t m) { return fails(kOpenat) ? -1 : host_calls_libc.openat(d, p, f, m); };
  t.mkdirat = [](int d, const char* p, mode_t m) { return fails(kMkdirat) ? -1 : host_calls_libc.mkdirat(d, p, m); };
  t.renameat = [](int fd, const char* f, int td, const char* to) {
    return fails(kRenameat) ? -1 : host_calls_libc.renameat(fd, f, td, to);
  };
  t.unlinkat = [](int d, const char* p, int f) { return fails(kUnlinkat) ? -1 : host_calls_libc.unlinkat(d, p, f); };
  t.fsync = [](int fd) { return fails(kFsync) ? -1 : host_calls_libc.fsync(fd); };
  t.fdatasync = [](int fd) { return fails(kFdatasync) ? -1 : host_calls_libc.fdatasync(fd); };
  t.flock = [](int fd, int op) { return fails(kFlock) ? -1 : host_calls_libc.flock(fd, op); };
  t.start_process = [](const ProcessStart* s, pid_t* pid) {
    return fails(kStart) ? fail_errno : host_calls_libc.start_process(s, pid);
  };
  return t;
}();

// Runs the batch with the table above, the fault set as given.
BatchRun run_with_fault(const std::string& dir, int kind, int at, int error) {
  for (auto& c : calls) c = 0;
  fail_kind = kind;
  fail_at = at;
  fail_errno = error;
  host_calls = kFaulty;
  BatchRun r = in_process::run_batch(dir, {"out", "model/a.dat", "model/b.dat", "model/c.dat"});
  host_calls = host_calls_libc;
  return r;
}

// a and b convert, c is cut; out/b.dat is a lone stale output, to be set
// aside; out/failed/ holds what an earlier failure of a left.
void set_up(const TempDir& dir) {
  fs::create_directories(dir.file("model"));
  fs::create_directories(dir.file("out/failed"));
  write_file(dir.file("model/a.dat"), oracle::sample_file());
  write_file(dir.file("model/b.dat"), oracle::sample_file());
  write_file(dir.file("model/c.dat"), in_process::cut_input());
  write_file(dir.file("out/b.dat"), in_process::stale_output());
  write_file(dir.file("out/failed/a.err"), "QBFIO-F-217/an earlier failure\n");
}

constexpr int kErrors[] = {ENOSPC, EIO, EROFS, EACCES};
const std::string kCutReason = "(QBFIO-F-217/unformatted read/unit=100/attempt to read past end of file.)";
// A run that nothing disturbs: b's stale output replaced, c failing.
const std::string kClean = "converted 1, skipped 0, failed 1, replaced 1\n"
                           "replaced: model/b.dat (output record 1 differs; kept as out/failed/previous/b.dat.1)\n"
                           "failed: model/c.dat " + kCutReason + "\n";

// What a run's account and OUTDIR must show, whatever failed in it.
void expect_true_account(const TempDir& dir, const BatchRun& r, const std::string& what) {
  const std::string out = dir.file("out");
  for (const char* name : {"a", "b"}) {
    const std::string output = out + "/" + name + ".dat", report = out + "/" + name + ".txt";
    const bool failed = r.out.find(std::string("failed: model/") + name + ".dat (") != std::string::npos;
    const bool right = read_file(output) == oracle::sample_output() && read_file(report) == in_process::good_report();
    EXPECT_TRUE(failed || r.out.empty() || right) << what << ": " << name << " counted done but not right";
    const std::string bytes = read_file(output);
    EXPECT_TRUE(!file_exists(output) || bytes == in_process::stale_output() || bytes == oracle::sample_output())
        << what << ": " << name << ".dat holds wrong bytes";
    EXPECT_TRUE(!file_exists(report) || read_file(report) == in_process::good_report()) << what << ": " << name << ".txt";
  }
  EXPECT_FALSE(file_exists(out + "/c.dat") || file_exists(out + "/c.txt")) << what << ": a failure under a good name";
  // The stale output is under its own name until it is set aside, then under a kept name.
  bool kept = read_file(out + "/b.dat") == in_process::stale_output();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(out + "/failed/previous", ec))
    kept = kept || read_file(e.path()) == in_process::stale_output();
  EXPECT_TRUE(kept) << what << ": the stale output was lost";
  const bool said_left = r.err.find("cannot remove the private directory") != std::string::npos;
  EXPECT_TRUE(said_left || in_process::work_dirs_in(out) == 0) << what << ": work directory left\n" << r.err;
}

TEST(BatchFaults, EveryHostCallFailingAtEachUseKeepsTheAccountTrue) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  std::array<int, kKinds> uses{};
  {
    TempDir dir;
    set_up(dir);
    const BatchRun clean = run_with_fault(dir.path(), -1, 0, 0);
    ASSERT_EQ(clean.out, kClean) << clean.err;
    for (int k = 0; k < kKinds; ++k) uses[k] = calls[k];
  }
  int cases = 0;
  for (int kind = 0; kind < kKinds; ++kind) {
    for (int at = 1; at <= uses[kind]; ++at) {
      // The errors take turns, so that each kind of call meets each of them.
      {
        const int error = kErrors[(at - 1 + kind) % 4];
        const std::string what = std::string(kKindNames[kind]) + " #" + std::to_string(at) + " " + strerrorname_np(error);
        TempDir dir;
        set_up(dir);
        const BatchRun r = run_with_fault(dir.path(), kind, at, error);
        ++cases;
        const bool said = (r.out + r.err).find(std::strerror(error)) != std::string::npos;
        const bool as_if_clean = r.status == 1 && r.out == kClean;
        // Only a call whose failure changes nothing may go unsaid; a sync never.
        EXPECT_TRUE(said || (as_if_clean && kind != kFsync)) << what << "\n" << r.out << r.err;
        EXPECT_EQ(r.status, 1) << what;
        expect_true_account(dir, r, what);
        const BatchRun again = run_with_fault(dir.path(), -1, 0, 0);
        EXPECT_EQ(again.status, 1) << what;
        EXPECT_TRUE(again.out.find(", failed 1, ") != std::string::npos &&
                    again.out.ends_with("failed: model/c.dat " + kCutReason + "\n"))
            << what << ": the rerun\n" << again.out << again.err;
        expect_true_account(dir, again, what + ", rerun");
      }
    }
  }
  std::string counts;
  for (int k = 0; k < kKinds; ++k) counts += std::string(" ") + kKindNames[k] + " " + std::to_string(uses[k]);
  std::printf("%d runs with a failing call; uses in a clean run:%s\n", cases, counts.c_str());
}

}  // namespace
