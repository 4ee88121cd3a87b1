// kelvoran-batch as users stop it: INT, TERM and HUP sent to it alone or to
// its whole process group (Ctrl-C, a closed terminal), with its standard
// output a pipe whose reader is gone (`| tee log` killed by the same Ctrl-C);
// SIGKILL; a file another process holds; a full file system. Each must end
// with the conversions under way finished, nothing left behind and a true
// account.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "batch_in_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A script standing in for kelvoran, first on PATH: it notes each start in
// DIR/starts, then runs body with the real one as $REAL.
std::string fake_kelvoran(const TempDir& dir, const std::string& body) {
  fs::create_directories(dir.file("bin"));
  write_file(dir.file("bin/kelvoran"), "#!/bin/sh\necho $$ >> '" + dir.file("starts") + "'\nREAL='" + kelvoran_binary() +
                                           "'\n" + body + "\n");
  fs::permissions(dir.file("bin/kelvoran"), fs::perms::owner_all);
  return dir.file("bin") + ":" + fs::path(kelvoran_binary()).parent_path().string() + ":" + std::getenv("PATH");
}

struct Batch {
  pid_t pid = -1;
  int out = -1;  // the read end of its standard output
};

// Starts the batch in dir, the leader of a session and process group of
// its own, standard error to dir/err.
Batch start_batch(const TempDir& dir, const std::string& path, const std::vector<std::string>& args) {
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    dup2(pipe_ends[1], 1);
    const int err = open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    close(pipe_ends[0]);
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    setenv("PATH", path.c_str(), 1);
    std::vector<char*> argv = {const_cast<char*>(KELVORAN_BATCH_BIN)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipe_ends[1]);
  return {pid, pipe_ends[0]};
}

// Waits, for at most a minute, until what returns true.
template <typename F>
bool eventually(F what) {
  for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(10ms))
    if (what()) return true;
  return false;
}

int starts(const TempDir& dir) { return static_cast<int>(oracle::split_lines(read_file(dir.file("starts"))).size()); }

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

void model_files(const TempDir& dir, int n) {
  fs::create_directories(dir.file("model"));
  for (int i = 0; i < n; ++i) write_file(dir.file("model/t" + std::to_string(i) + ".dat"), oracle::sample_file());
}

TEST(BatchSignals, StopSignalsFinishWhatRunsAndLeaveNothing) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  const struct {
    int signal;
    bool to_group;      // as a terminal sends it
    bool reader_alive;  // else the summary goes to a pipe nobody reads
  } cases[] = {
      {SIGINT, true, false}, {SIGINT, false, false}, {SIGTERM, true, false},
      {SIGTERM, false, false}, {SIGHUP, true, false}, {SIGHUP, false, false}, {SIGINT, true, true},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(sigabbrev_np(c.signal)) + (c.to_group ? " to the group" : " to the batch");
    TempDir dir;
    model_files(dir, 6);
    const Batch b = start_batch(dir, fake_kelvoran(dir, "sleep 0.3\nexec \"$REAL\" \"$@\""),
                                {"-j", "2", "out", "model/t0.dat", "model/t1.dat", "model/t2.dat", "model/t3.dat",
                                 "model/t4.dat", "model/t5.dat"});
    ASSERT_GT(b.pid, 0);
    if (!c.reader_alive) close(b.out);
    ASSERT_TRUE(eventually([&] { return starts(dir) == 2; })) << what;
    kill(c.to_group ? -b.pid : b.pid, c.signal);
    const std::string summary = c.reader_alive ? read_all(b.out) : "";
    int status = 0;
    ASSERT_EQ(waitpid(b.pid, &status, 0), b.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + c.signal)
        << what << ": status " << status << "\n" << read_file(dir.file("err"));
    EXPECT_TRUE(!c.reader_alive || summary == "converted 2, skipped 0, failed 0, replaced 0, not done 4\n") << what << ": " << summary;
    EXPECT_NE(read_file(dir.file("err")).find(std::string("interrupted by ") + strsignal(c.signal)), std::string::npos)
        << what;
    // The two conversions under way were let finish; no other was started.
    for (int i = 0; i < 6; ++i) {
      const std::string output = dir.file("out/t" + std::to_string(i) + ".dat");
      EXPECT_EQ(file_exists(output), i < 2) << what << ": t" << i;
      EXPECT_TRUE(i >= 2 || read_file(output) == oracle::sample_output()) << what << ": t" << i;
    }
    EXPECT_EQ(starts(dir), 2) << what;
    EXPECT_FALSE(file_exists(dir.file("out/failed"))) << what;
    EXPECT_EQ(in_process::work_dirs_in(dir.file("out")), 0) << what << ": work directory left";
    if (c.reader_alive) close(b.out);
  }
}

bool gone(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  return stat.empty() || stat.find(") Z ") != std::string::npos;
}

TEST(BatchSignals, KelvoransEndWithAKilledBatchAndTheNextRunCleansUp) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  TempDir dir;
  model_files(dir, 2);
  const Batch b = start_batch(dir, fake_kelvoran(dir, "exec sleep 60"), {"-j", "2", "out", "model/t0.dat", "model/t1.dat"});
  ASSERT_TRUE(eventually([&] { return starts(dir) == 2; }));
  kill(b.pid, SIGKILL);
  waitpid(b.pid, nullptr, 0);
  close(b.out);
  for (const std::string& line : oracle::split_lines(read_file(dir.file("starts"))))
    EXPECT_TRUE(eventually([&] { return gone(std::stoi(line)); })) << "kelvoran " << line << " outlived the batch";
  EXPECT_EQ(in_process::work_dirs_in(dir.file("out")), 1);
  const auto again = run_program({KELVORAN_BATCH_BIN, "out", "model/t0.dat"},
                                 {.dir = dir.path(), .env = {{"PATH", fs::path(kelvoran_binary()).parent_path().string()}}});
  EXPECT_EQ(again.out, "converted 1, skipped 0, failed 0, replaced 0\n") << again.err;
  EXPECT_EQ(in_process::work_dirs_in(dir.file("out")), 0) << "the killed run's work directory is left";
}

// Holds the lock of out/a.dat as another run would, until released.
struct Holder {
  pid_t pid = -1;
  int release = -1;
  explicit Holder(const TempDir& dir) {
    fs::create_directories(dir.file("out/.kelvoran-batch-locks"));
    const int fd = open(dir.file("out/.kelvoran-batch-locks/t0.dat").c_str(), O_RDONLY | O_CREAT, 0644);
    int ends[2];
    if (fd < 0 || pipe2(ends, O_CLOEXEC) != 0 || flock(fd, LOCK_EX) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(ends[1]);
      char c;
      (void)!read(ends[0], &c, 1);
      _exit(0);
    }
    close(fd);  // the child's copy holds it
    close(ends[0]);
    release = ends[1];
  }
  void let_go() {
    close(release);
    waitpid(pid, nullptr, 0);
  }
};

TEST(BatchSignals, AFileAnotherRunHoldsIsWaitedForAndSaidSo) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  const std::string path = fs::path(kelvoran_binary()).parent_path().string();
  {
    TempDir dir;
    model_files(dir, 2);
    Holder holder(dir);
    ASSERT_GT(holder.pid, 0);
    const auto start = std::chrono::steady_clock::now();
    const auto r = run_program({KELVORAN_BATCH_BIN, "--lock-wait", "1", "out", "model/t0.dat", "model/t1.dat"},
                               {.dir = dir.path(), .env = {{"PATH", path}}});
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "converted 1, skipped 0, failed 1, replaced 0\nfailed: model/t0.dat (held by another run)\n") << r.err;
    EXPECT_NE(r.err.find("FAILED: model/t0.dat: held by another run (waited 1 s)"), std::string::npos) << r.err;
    holder.let_go();
  }
  {
    // Without a progress line, a long wait is said once, in a line.
    TempDir dir;
    model_files(dir, 2);
    Holder holder(dir);
    // Let go well after the notice is due, even on a loaded machine where
    // the other file's conversion delays the start of the wait.
    std::thread release([&] {
      std::this_thread::sleep_for(2s);
      holder.let_go();
    });
    const auto r = in_process::run_batch(dir.path(), {"out", "model/t0.dat", "model/t1.dat"}, 0.2);
    release.join();
    EXPECT_EQ(r.out, "converted 2, skipped 0, failed 0, replaced 0\n") << r.err;
    EXPECT_EQ(r.err, "kelvoran-batch: waiting for model/t0.dat: another run holds it\n");
  }
  TempDir dir;
  model_files(dir, 2);
  Holder holder(dir);
  const Batch b = start_batch(dir, path + ":" + std::getenv("PATH"), {"--progress", "out", "model/t0.dat", "model/t1.dat"});
  ASSERT_TRUE(eventually([&] { return read_file(dir.file("err")).find("waiting for model/t0.dat") != std::string::npos; }))
      << read_file(dir.file("err"));
  EXPECT_FALSE(file_exists(dir.file("out/t0.dat")));
  holder.let_go();
  EXPECT_EQ(read_all(b.out), "converted 2, skipped 0, failed 0, replaced 0\n") << read_file(dir.file("err"));
  int status = 0;
  waitpid(b.pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(read_file(dir.file("out/t0.dat")) == oracle::sample_output());
  close(b.out);
}

TEST(BatchSignals, AFullFileSystemGivesTrueReasonsAndARerunFinishes) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  TempDir dir;
  model_files(dir, 10);
  fs::create_directories(dir.file("small"));
  if (mount("tmpfs", dir.file("small").c_str(), "tmpfs", 0, "size=30m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
  struct Unmount {
    std::string at;
    ~Unmount() { umount(at.c_str()); }
  } unmount{dir.file("small")};
  std::vector<std::string> argv = {KELVORAN_BATCH_BIN, "-j", "2", "small/out"};
  for (int i = 0; i < 10; ++i) argv.push_back("model/t" + std::to_string(i) + ".dat");
  const ChildOptions options = {.dir = dir.path(), .env = {{"PATH", fs::path(kelvoran_binary()).parent_path().string()}}};
  const auto full = run_program(argv, options);
  EXPECT_EQ(full.exit_code, 1) << full.err;
  int failed = 0;
  for (const std::string& line : oracle::split_lines(full.out)) {
    if (line.rfind("failed: ", 0) != 0) continue;
    ++failed;
    EXPECT_NE(line.find("No space left on device"), std::string::npos) << line;
  }
  EXPECT_GT(failed, 0) << full.out;
  EXPECT_EQ(in_process::work_dirs_in(dir.file("small/out")), 0);
  for (const auto& e : fs::directory_iterator(dir.file("small/out")))
    EXPECT_TRUE(e.path().extension() != ".dat" || read_file(e.path()) == oracle::sample_output()) << e.path();
  ASSERT_EQ(mount("tmpfs", dir.file("small").c_str(), "tmpfs", MS_REMOUNT, "size=120m"), 0);
  const auto rerun = run_program(argv, options);
  EXPECT_EQ(rerun.exit_code, 0) << rerun.out << rerun.err;
  EXPECT_NE(rerun.out.find("converted " + std::to_string(failed) + ", skipped " + std::to_string(10 - failed)), std::string::npos)
      << rerun.out;
}

}  // namespace
