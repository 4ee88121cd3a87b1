// The output file read through the shipped GrADS descriptor: CDO's netCDF
// copy must hold exactly the converter's 4-byte values, and GrADS must find
// the maximum that the report prints.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>
#include <sstream>
#include <string>

#include "child.h"
#include "converter_oracle.h"
#include "files.h"

namespace {

// The full name of a program on PATH, or "".
std::string on_path(const std::string& program) {
  auto r = run_program({"/bin/sh", "-c", "command -v " + program});
  return r.exit_code == 0 ? r.out.substr(0, r.out.find('\n')) : "";
}

TEST(GradsCdo, DescriptorReadsTheOutput) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  const std::string cdo = on_path("cdo"), grads = on_path("grads");
  if (cdo.empty() || grads.empty())
    GTEST_SKIP() << "cdo or grads is not installed (Debian: apt-get install cdo grads)";
  TempDir dir;
  write_file(dir.file("in.dat"), oracle::sample_file());
  auto run = run_program({kelvoran_binary(), "in.dat", "out.dat"}, {.dir = dir.path()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string out = read_file(dir.file("out.dat"));
  // The shipped descriptor names out.dat in its own directory.
  write_file(dir.file("out.ctl"), read_file(std::string(TEST_SOURCE_DIR) + "/../docs/kelvoran.ctl"));

  auto nc = run_program({cdo, "-s", "-f", "nc", "import_binary", "out.ctl", "out.nc"},
                        {.dir = dir.path()});
  ASSERT_EQ(nc.exit_code, 0) << nc.out << nc.err;
  struct Level {
    const char* field;
    int level;
    int record;  // output record, from 1
  } levels[] = {{"te", 1, 3}, {"te", 28, 30}, {"vv", 1, 59}, {"vv", 28, 86}};
  for (const auto& l : levels) {
    const std::string what = std::string(l.field) + " level " + std::to_string(l.level);
    auto dump = run_program({cdo, "-s", "outputf,%.9g,1", "-sellevel," + std::to_string(l.level),
                             "-selname," + std::string(l.field), "out.nc"},
                            {.dir = dir.path()});
    ASSERT_EQ(dump.exit_code, 0) << what << ": " << dump.err;
    std::istringstream values(dump.out);
    int n = 0, wrong = 0;
    for (std::string v; std::getline(values, v); ++n) {
      const std::string want = out.substr((l.record - 1) * oracle::kRecordBytes + 4 * n, 4);
      if (be_f32(std::strtof(v.c_str(), nullptr)) != want && wrong++ == 0)
        ADD_FAILURE() << what << ", point " << n + 1 << ": cdo gives " << v;
    }
    EXPECT_EQ(n, 11094) << what;
    EXPECT_EQ(wrong, 0) << what;
  }

  // GrADS prints 6 digits of the maximum of uu level 16 as reported,
  // rounded to 4 bytes.
  write_file(dir.file("max.gs"),
             "function main(args)\n'open out.ctl'\n'set z 16'\n"
             "'d max(uu, x=1, x=11094)'\nsay result\n'quit'\n");
  auto shown = run_program({grads, "-blc", "run max.gs"}, {.dir = dir.path()});
  ASSERT_EQ(shown.exit_code, 0) << shown.out << shown.err;
  const std::string report = oracle::split_lines(run.out)[171 + 4 + 2 * 28 + 2 * 15];
  ASSERT_EQ(report.rfind(" uu has max=", 0), 0u) << report;
  char expected[64];
  std::snprintf(expected, sizeof expected, "Result value = %g \n",
                static_cast<double>(std::strtof(report.c_str() + 12, nullptr)));
  EXPECT_NE(shown.out.find(expected), std::string::npos) << expected << "\n" << shown.out;
}

}  // namespace

namespace {

const std::string kReadme = std::string(TEST_SOURCE_DIR) + "/../README.md";

// The sample file with te level 1 scaled by `factor`, so that every time
// step of a series has its own maximum.
std::string sample_with_te1_scaled(double factor) {
  auto records = sample::file_records();
  auto values = sample::level(sample::Field::te, 1);
  for (auto& v : values) v *= factor;
  records[4] = sample::level_record(values);
  return oracle::join(records);
}

// GrADS's maximum of te level 1 at each of 8 times, as it prints it.
std::vector<std::string> grads_maxima(const std::string& grads, const std::string& dir) {
  write_file(dir + "/series.gs",
             "function main(args)\n'open converted/run.ctl'\n'set z 1'\nt = 1\nwhile (t <= 8)\n"
             "'set t ' t\n'd max(te, x=1, x=11094)'\nline = sublin(result, 2)\nsay 'at ' subwrd(line, 4)\n"
             "t = t + 1\nendwhile\n'quit'\n");
  std::vector<std::string> maxima;
  for (const auto& line : oracle::split_lines(run_program({grads, "-blc", "run series.gs"}, {.dir = dir}).out))
    if (line.rfind("at ", 0) == 0) maxima.push_back(line.substr(3));
  return maxima;
}

// The README's series recipe on an 8-step dated tree, each time with its
// own maximum of te level 1: whole, then with one time missing, which
// stops it; with --allow-gaps GrADS shows that time undefined and CDO
// stops before it.
TEST(GradsCdo, SeriesRecipeOfTheReadmeReadsEveryTimeStep) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  const std::string cdo = on_path("cdo"), grads = on_path("grads");
  if (cdo.empty()) GTEST_SKIP() << "cdo is not installed (Debian: apt-get install cdo)";
  const std::string recipe = block_after(read_file(kReadme), "recipe: series");
  ASSERT_NE(recipe, "") << "README.md has no series recipe";
  TempDir dir;
  std::vector<std::string> reported;  // as GrADS prints them
  for (int t = 0; t < 8; ++t) {
    char name[64];
    std::snprintf(name, sizeof name, "converted/2025/01/%02d/t%02d.dat", 1 + t / 4, t % 4 * 6);
    std::filesystem::create_directories(std::filesystem::path(dir.file(name)).parent_path());
    write_file(dir.file("in.dat"), sample_with_te1_scaled(1 + 0.25 * t));
    auto r = run_program({kelvoran_binary(), "in.dat", name}, {.dir = dir.path()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    char shown[32];
    std::snprintf(shown, sizeof shown, "%g", std::strtof(oracle::split_lines(r.out)[175].c_str() + 12, nullptr));
    reported.push_back(shown);
  }
  const std::string series_dir = std::filesystem::path(KELVORAN_SERIES_BIN).parent_path().string();
  auto run_recipe = [&](const std::string& text) {
    return run_program({"/bin/bash", "-c", "set -e\n" + text},
                       {.dir = dir.path(), .env = {{"PATH", series_dir + ":" + std::getenv("PATH")}}});
  };
  auto cdo_says = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {cdo, "-s"});
    args.push_back("converted/run.nc");
    return run_program(args, {.dir = dir.path()}).out;
  };
  auto made = run_recipe(recipe);
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  EXPECT_EQ(made.err, "");
  EXPECT_EQ(cdo_says({"ntime"}), "8\n");
  EXPECT_EQ(cdo_says({"showdate"}), "  2025-01-01  2025-01-02\n");
  EXPECT_EQ(cdo_says({"showtimestamp"}),
            "  2025-01-01T00:00:00  2025-01-01T06:00:00  2025-01-01T12:00:00  2025-01-01T18:00:00"
            "  2025-01-02T00:00:00  2025-01-02T06:00:00  2025-01-02T12:00:00  2025-01-02T18:00:00\n");
  const auto cdo_maxima = oracle::split_lines(cdo_says({"outputf,%g,1", "-fldmax", "-sellevel,1", "-selname,te"}));
  EXPECT_EQ(cdo_maxima, reported);
  if (!grads.empty()) {
    EXPECT_EQ(grads_maxima(grads, dir.path()), reported);
  }

  std::filesystem::remove(dir.file("converted/2025/01/01/t12.dat"));
  std::filesystem::remove(dir.file("converted/run.ctl"));
  std::filesystem::remove(dir.file("converted/run.nc"));
  auto refused = run_recipe(recipe);
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(oracle::split_lines(refused.err)[0], "kelvoran-series: 2025-01-01T12: converted/2025/01/01/t12.dat is missing");
  EXPECT_FALSE(file_exists(dir.file("converted/run.ctl")));
  std::string allowing = recipe;
  allowing.replace(allowing.find("kelvoran-series "), 16, "kelvoran-series --allow-gaps ");
  made = run_recipe(allowing);
  ASSERT_EQ(made.exit_code, 0) << made.err;
  EXPECT_EQ(cdo_says({"ntime"}), "2\n") << "CDO stops before the missing time";
  if (grads.empty()) GTEST_SKIP() << "grads is not installed (Debian: apt-get install grads)";
  reported[2] = "-9.99e+08";  // GrADS's undefined
  EXPECT_EQ(grads_maxima(grads, dir.path()), reported);
}

TEST(Numpy, ReadmeSnippetReadsTheOutput) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  // Debian's numpy serves /usr/bin/python3, whatever python3 is first on PATH.
  if (run_program({"/usr/bin/python3", "-c", "import numpy"}).exit_code != 0)
    GTEST_SKIP() << "/usr/bin/python3 has no numpy (Debian: apt-get install python3-numpy)";
  const std::string snippet = block_after(read_file(kReadme), "recipe: numpy");
  ASSERT_NE(snippet, "") << "README.md has no numpy snippet";
  TempDir dir;
  write_file(dir.file("in.dat"), oracle::sample_file());
  auto run = run_program({kelvoran_binary(), "in.dat", "out.dat"}, {.dir = dir.path()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The snippet's te level 1, written back as big-endian 4-byte reals, is
  // output record 3.
  auto r = run_program({"/usr/bin/python3", "-c",
                        snippet + "import sys\nsys.stdout.buffer.write(te_level_1.astype('>f4').tobytes())\n"},
                       {.dir = dir.path()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.out == read_file(dir.file("out.dat")).substr(2 * oracle::kRecordBytes, oracle::kRecordBytes))
      << r.out.size() << " bytes";
}

}  // namespace
