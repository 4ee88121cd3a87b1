// The demo script against the sums that README.md publishes, and the
// picture command over a report.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child.h"
#include "converter_oracle.h"
#include "files.h"

namespace {

// Root of the source tree, one level above TEST_SOURCE_DIR; README.md and the tools/ scripts are
// reached from it.
const std::string kSource = std::string(TEST_SOURCE_DIR) + "/..";

// README.md with the first digit of the sum of `name` changed.
std::string readme_with_wrong_sum(const std::string& name) {
  // The README is read fresh on each call, so each wrong sum starts from the published text.
  std::string text = read_file(kSource + "/README.md");
  // Finds the two spaces and name that close a sha256sum line; the 64 characters before them are
  // the hex digits of the sum.
  const auto at = text.find("  " + name + "\n");
  // A missing name, or one too near the start to have a sum before it, gives "" rather than an
  // edit out of bounds; the test asserts against "".
  if (at == std::string::npos || at < 64) return "";
  // Steps back 64 characters to the sum's first digit: a '0' becomes '1' and any other digit
  // becomes '0', so the sum always differs.
  text[at - 64] = text[at - 64] == '0' ? '1' : '0';
  return text;
}

// Each case runs demo.sh with the kelvoran binary, the sample input, a fresh directory and a sums
// file. It checks the exit status, a message on either stream and the report left in that
// directory.
TEST(Demo, ChecksTheOutputAndReportAgainstThePublishedSums) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  struct Case {
    const char* what;
    std::string sums;
    int status;
    const char* says;
  } cases[] = {
      {"the README as it is", read_file(kSource + "/README.md"), 0,
       "sha256 of both match sums.md\n"},
      {"a wrong sum of the output", readme_with_wrong_sum("sample-out.dat"), 1,
       "checksum MISMATCH: sample-out.dat (sha256 "},
      {"a wrong sum of the report", readme_with_wrong_sum("sample-report.txt"), 1,
       "checksum MISMATCH: sample-report.txt (sha256 "},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ASSERT_NE(c.sums, "") << c.what;
    write_file(dir.file("sums.md"), c.sums);
    auto r = run_program({kSource + "/tools/demo.sh", kelvoran_binary(), KELVORAN_SAMPLE_BIN,
                          dir.path(), dir.file("sums.md")});
    EXPECT_EQ(r.exit_code, c.status) << c.what << "\n" << r.err;
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << c.what << "\n" << r.err;
    const std::string report = read_file(dir.file("sample-report.txt"));
    EXPECT_EQ(oracle::split_lines(report).size(), 399u) << c.what;
    // rfind with position 0 matches only at the start, so standard output must begin with the
    // whole report.
    EXPECT_EQ(r.out.rfind(report, 0), 0u) << c.what << ": the report is shown first";
  }
}

// Asks a shell whether gnuplot is on PATH and skips the test when it is not.
#define SKIP_WITHOUT_GNUPLOT()                                                \
  if (run_program({"/bin/sh", "-c", "command -v gnuplot"}).exit_code != 0) \
  GTEST_SKIP() << "gnuplot is not installed (Debian: apt-get install gnuplot-nox)"

// What kelvoran prints for the sample file, converted in `dir`.
ChildResult sample_run(const TempDir& dir) {
  write_file(dir.file("in.dat"), oracle::sample_file());
  // The relative names resolve inside dir, so in.dat and out.dat stay in the temporary directory.
  return run_program({kelvoran_binary(), "in.dat", "out.dat"}, {.dir = dir.path()});
}

TEST(PlotReport, WritesAPngOfACompleteReportOnly) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  SKIP_WITHOUT_GNUPLOT();
  TempDir dir;
  const auto run = sample_run(dir);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // A complete report must draw a PNG; a report cut after 200 lines, or text that is no report,
  // must give status 1.
  const struct {
    const char* what;
    std::string report;
    int status;
  } cases[] = {
      {"complete", run.out, 0},
      {"cut inside the te levels", run.out.substr(0, oracle::end_of_lines(run.out, 200)), 1},
      {"not a report", "hello\n", 1},
  };
  for (const auto& c : cases) {
    write_file(dir.file("report.txt"), c.report);
    const std::string png = dir.file(std::string(c.what) + ".png");
    auto r = run_program({kSource + "/tools/plot_report.sh", dir.file("report.txt"), png});
    EXPECT_EQ(r.exit_code, c.status) << c.what << "\n" << r.err;
    if (c.status != 0) {
      // A refusal must leave no picture behind, not even an empty or partial file.
      EXPECT_FALSE(file_exists(png)) << c.what;
      continue;
    }
    EXPECT_EQ(r.err, "") << c.what;
    // A PNG: the signature, the header chunk first, the end chunk last.
    const std::string bytes = read_file(png);
    ASSERT_GT(bytes.size(), 1000u);
    // The 8-byte PNG signature, then the header chunk's length 13 and its type IHDR, which must
    // come first.
    EXPECT_EQ(hex(bytes.substr(0, 16)), "89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52");
    // The IEND type and its fixed CRC, which must close the file.
    EXPECT_EQ(hex(bytes.substr(bytes.size() - 8)), "49 45 4E 44 AE 42 60 82");
  }
  // -f replaces an existing picture.
  write_file(dir.file("report.txt"), run.out);
  write_file(dir.file("old.png"), "old");
  auto r = run_program({kSource + "/tools/plot_report.sh", "-f", dir.file("report.txt"), dir.file("old.png")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Bytes 1 to 3 of a PNG read "PNG", so the three-byte "old" was replaced.
  EXPECT_EQ(read_file(dir.file("old.png")).substr(1, 3), "PNG");
}

// Several reports in one picture, taller than one report's for the key
// under it; one incomplete report among them draws nothing.
TEST(PlotReport, DrawsSeveralReportsIntoOnePicture) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  SKIP_WITHOUT_GNUPLOT();
  TempDir dir;
  const auto run = sample_run(dir);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Day 2 with the maximum of uu level 1 doubled (its first digit 3 is 6).
  std::string stronger = run.out;
  // Skips the 12 characters of " uu has max=" to land on the value.
  const auto uu = stronger.find(" uu has max=") + 12;
  // Changes the first '3' after it, which the comment above gives as the leading digit.
  stronger[stronger.find('3', uu)] = '6';
  for (const char* day : {"01", "02"}) {
    std::filesystem::create_directories(dir.file(std::string("run/") + day));
    write_file(dir.file(std::string("run/") + day + "/t00.txt"), day == std::string("01") ? run.out : stronger);
  }
  write_file(dir.file("cut.txt"), run.out.substr(0, oracle::end_of_lines(run.out, 200)));
  const std::string plot = kSource + "/tools/plot_report.sh";
  // Day 2 is passed twice; the run must still succeed and print nothing.
  auto r = run_program({plot, "run/01/t00.txt", "run/02/t00.txt", "run/02/t00.txt", "all.png"}, {.dir = dir.path()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  const std::string bytes = read_file(dir.file("all.png"));
  ASSERT_GT(bytes.size(), 1000u);
  // Bytes 16 to 23 are the header's width and height: 0x4B0 is 1200 and 0x334 is 820.
  EXPECT_EQ(hex(bytes.substr(0, 24)),
            "89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52 00 00 04 B0 00 00 03 34")
      << "a PNG of 1200 x 820";
  // Every report is drawn: the same picture with day 2 as day 1 differs.
  write_file(dir.file("run/02/t00.txt"), run.out);
  r = run_program({plot, "run/01/t00.txt", "run/02/t00.txt", "run/02/t00.txt", "same.png"}, {.dir = dir.path()});
  // If the picture only drew one report, making day 2 equal to day 1 would leave the bytes
  // unchanged.
  EXPECT_NE(read_file(dir.file("same.png")), bytes);
  r = run_program({plot, "run/01/t00.txt", "cut.txt", "run/02/t00.txt", "cut.png"}, {.dir = dir.path()});
  // One cut report among whole ones fails the whole run, and no cut.png is written.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out + r.err, "kelvoran-plot-report: cut.txt is not a complete kelvoran report\n");
  EXPECT_FALSE(file_exists(dir.file("cut.png")));
}

// What it refuses before drawing anything: one line naming itself, status
// 1, nothing on standard output, and the picture's name left as it was.
TEST(PlotReport, RefusesAReportItCannotReadAndAPictureItCannotWrite) {
  TempDir dir;
  write_file(dir.file("report.txt"), "any\n");
  write_file(dir.file("old.png"), "precious");
  std::filesystem::create_directory(dir.file("adir"));
  std::filesystem::create_directory(dir.file("locked"));
  // With only read and search rights on locked, creating a file in it fails for any user but root.
  std::filesystem::permissions(dir.file("locked"), std::filesystem::perms::owner_read |
                                                       std::filesystem::perms::owner_exec);
  // A dangling link: link.png must count as existing even though elsewhere.png does not.
  std::filesystem::create_symlink("elsewhere.png", dir.file("link.png"));
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Each case lists the arguments and the message that must follow the "kelvoran-plot-report: "
  // prefix.
  std::vector<Case> cases = {
      {{"missing.txt", "new.png"}, "cannot read missing.txt: No such file or directory"},
      {{"adir", "new.png"}, "cannot read adir: Is a directory"},
      {{"report.txt", "missing.txt", "new.png"}, "cannot read missing.txt: No such file or directory"},
      {{"report.txt", "old.png"}, "old.png exists; -f replaces it"},
      {{"report.txt", "link.png"}, "link.png exists; -f replaces it"},
      {{"report.txt", "adir"}, "adir is a directory"},
      {{"-f", "report.txt", "adir"}, "adir is a directory"},
      {{"report.txt", "nodir/new.png"}, "cannot write nodir/new.png: No such file or directory"},
      {{"report.txt", "old.png/new.png"}, "cannot write old.png/new.png: Not a directory"},
  };
  // Root writes into any directory.
  if (geteuid() != 0) cases.push_back({{"report.txt", "locked/new.png"}, "cannot write locked/new.png: Permission denied"});
  for (const auto& c : cases) {
    std::vector<std::string> argv = {kSource + "/tools/plot_report.sh"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = run_program(argv, {.dir = dir.path()});
    // Every refusal exits with status 1, whatever its cause.
    EXPECT_EQ(r.exit_code, 1) << c.err;
    EXPECT_EQ(r.out + r.err, "kelvoran-plot-report: " + c.err + "\n");
    EXPECT_FALSE(file_exists(dir.file("new.png"))) << c.err;
    // Writing through link.png would create elsewhere.png, so its absence shows the link was not
    // followed.
    EXPECT_FALSE(file_exists(dir.file("elsewhere.png"))) << c.err;
    EXPECT_EQ(read_file(dir.file("old.png")), "precious") << c.err;
    // adir must stay empty, so no picture was written into the directory.
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("adir"))) << c.err;
  }
}

}  // namespace
