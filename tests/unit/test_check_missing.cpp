// Inputs kelvoran cannot read as a file: names that do not exist, links to
// nothing, directories no one may write, a read-only file system, /proc and
// /sys, trailing slashes, names too long. kelvoran-check's prediction must
// equal the real run as root and as an ordinary user, and the check must
// create nothing.
#include <gtest/gtest.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "child.h"
#include "files.h"
#include "run_summary.h"

namespace {

constexpr uid_t kOrdinaryUser = 65534;

struct MissingCase {
  const char* name;
  std::string path;  // relative to the test directory, or absolute
};

// The test directory: a file, an unwritable directory, a link to nothing.
void prepare(const TempDir& dir, uid_t owner) {
  write_file(dir.file("afile"), "x");
  ASSERT_EQ(mkdir(dir.file("ro").c_str(), 0555), 0);
  ASSERT_EQ(symlink("nowhere", dir.file("dangling").c_str()), 0);
  ASSERT_EQ(symlink("loop", dir.file("loop").c_str()), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chown(dir.path().c_str(), owner, owner), 0);
  ASSERT_EQ(lchown(dir.file("afile").c_str(), owner, owner), 0);
}

std::vector<MissingCase> cases() {
  return {
      {"missing", "new.dat"},
      {"dangling symlink", "dangling"},
      {"symlink loop", "loop"},
      {"unwritable directory", "ro/x.dat"},
      {"proc", "/proc/kelvoran-check-missing.dat"},
      {"sys", "/sys/kelvoran-check-missing.dat"},
      {"trailing slash", "nonexist/"},
      {"trailing slash on a file", "afile/"},
      {"missing directory", "nodir/x.dat"},
      {"through a file", "afile/x.dat"},
      {"name too long", std::string(300, 'n')},
      {"path too long", std::string(4095, '/') + "x"},
  };
}

// Differences between the check's predictions and the real runs, one line
// each; the check must leave no name behind where the run would make one.
std::string differences(const TempDir& dir, const std::vector<MissingCase>& list) {
  std::string diffs;
  for (const auto& c : list) {
    const ChildResult check = run_program({check_binary(), "--json", c.path}, {.dir = dir.path()});
    struct stat st;
    const bool there_before = lstat((c.path[0] == '/' ? c.path : dir.file(c.path)).c_str(), &st) == 0;
    const ChildResult run = run_program({kelvoran_binary(), c.path, "out.dat"}, {.dir = dir.path()});
    const std::string real = run_summary(run, file_size(dir.file("out.dat")));
    const std::string predicted = predicted_summary(check.out);
    if (predicted != real || check.exit_code != 1)
      diffs += std::string(c.name) + ": check " + predicted + " status " +
               std::to_string(check.exit_code) + ", kelvoran " + real + "\n";
    if (there_before && c.path != "dangling" && c.path != "loop")
      diffs += std::string(c.name) + ": the check created it\n";
    unlink(dir.file("out.dat").c_str());
  }
  return diffs;
}

TEST(MissingInputs, PredictionsEqualTheRealRunAsRoot) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  if (geteuid() != 0) GTEST_SKIP() << "runs as root only; the ordinary user's cases run below";
  TempDir dir;
  prepare(dir, 0);
  EXPECT_EQ(differences(dir, cases()), "");
}

// As root, the same on a read-only file system, mounted in a private mount
// namespace of a child so that no one else sees it.
TEST(MissingInputs, ReadOnlyFileSystemAsRoot) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  TempDir dir;
  prepare(dir, 0);
  ASSERT_EQ(mkdir(dir.file("rofs").c_str(), 0755), 0);
  const ChildResult r = run_child([&] {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", dir.file("rofs").c_str(), "tmpfs", MS_RDONLY, "") != 0) {
      child_note("skip");
      return;
    }
    child_note(differences(dir, {{"read-only file system", "rofs/x.dat"}}));
  });
  if (r.notes == "skip") GTEST_SKIP() << "no private mount namespace here";
  EXPECT_TRUE(r.exited && r.exit_code == 0);
  EXPECT_EQ(r.notes, "");
}

// The ordinary user's runs: as that user when the tests run as one, else in
// a child that drops root for user 65534.
TEST(MissingInputs, PredictionsEqualTheRealRunAsAnOrdinaryUser) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  TempDir dir;
  const uid_t user = geteuid() == 0 ? kOrdinaryUser : geteuid();
  prepare(dir, user);
  if (geteuid() != 0) {
    EXPECT_EQ(differences(dir, cases()), "");
    return;
  }
  const ChildResult r = run_child([&] {
    if (setgroups(0, nullptr) != 0 || setgid(kOrdinaryUser) != 0 || setuid(kOrdinaryUser) != 0) {
      child_note("could not become user 65534");
      return;
    }
    child_note(differences(dir, cases()));
  });
  EXPECT_TRUE(r.exited && r.exit_code == 0);
  EXPECT_EQ(r.notes, "");
}

}  // namespace
