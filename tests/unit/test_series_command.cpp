// kelvoran-series on dated trees of outputs: what it writes, what it says
// and the status it ends with. Only sizes are looked at, so the outputs
// are sparse files of a whole output's size.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child.h"
#include "files.h"
#include "kelvoran_layout.h"

namespace {

namespace fs = std::filesystem;

// Size each sparse output is given when whole; the partial-output report below names it as 5058864
// bytes.
constexpr long long kWhole = layout::kCompleteOutputBytes;
// Negative sizes cannot be real sizes, so they mark entries the setup loop does not write as
// files: kDirectory puts a directory under the output's name, and kMissing leaves only its parent
// directories.
constexpr long long kDirectory = -1;
constexpr long long kMissing = -2;
// Names each time by a dated path, so 2025-01-02T18 gives converted/2025/01/02/t18.dat; the
// expected command line quotes an argument only when it equals this template, and the other
// templates appear only in cases that check no descriptor.
const std::string kTemplate = "converted/%y4/%m2/%d2/t%h2.dat";

// One day's outputs at 00, 06, 12 and 18 hours, all whole but t12, whose size lets a case make
// that one output missing, a directory or partial.
std::vector<std::pair<std::string, long long>> day_files(const char* day, long long t12_size) {
  const std::string d = std::string("converted/2025/01/") + day + "/";
  return {{d + "t00.dat", kWhole}, {d + "t06.dat", kWhole}, {d + "t12.dat", t12_size}, {d + "t18.dat", kWhole}};
}

// Eight outputs from 2025-01-01T00 to 2025-01-02T18, matching the 8 times of the summary line;
// only the first day's t12 varies, which is why each gap report names 2025-01-01T12.
std::vector<std::pair<std::string, long long>> two_days(long long day1_t12 = kWhole) {
  auto files = day_files("01", day1_t12);
  for (auto& f : day_files("02", kWhole)) files.push_back(f);
  return files;
}

// Matches only after a newline, so the first line, the made-by comment, is never returned; the
// line comes back without its newline, a last line runs to the end of the text, and no match gives
// an empty string.
std::string line_of(const std::string& text, const std::string& start) {
  const auto at = text.find("\n" + start);
  return at == std::string::npos ? "" : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

TEST(SeriesCommand, DescribesTheRunOrSaysWhatIsWrong) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  const std::vector<std::string> run = {"-o", "converted/run.ctl", "--start", "2025-01-01T00", "--step", "6h"};
  // Appends after the common arguments, so the -o value stays at args[1], where the checks after
  // the run look for the descriptor.
  auto with = [&](std::vector<std::string> more) {
    auto args = run;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  // Summary printed by a run that writes the descriptor; allowing gaps adds the missing count
  // after it.
  const std::string made = "converted/run.ctl: 8 times from 2025-01-01T00 to 2025-01-02T18, every 6hr";
  // Shared start of each stderr line about the varied output; the trailing space lets each case
  // end it with its own reason.
  const std::string gap = "kelvoran-series: 2025-01-01T12: converted/2025/01/01/t12.dat ";
  const struct {
    const char* what;
    std::vector<std::pair<std::string, long long>> files;
    std::vector<std::string> args;
    int status;
    std::string out, err;
    std::string tdef;  // the descriptor's tdef line, "" when none is written
  } cases[] = {
      {"a whole run", two_days(), with({kTemplate}), 0, made + "\n", "", "tdef 8 linear 00Z01jan2025 6hr"},
      {"a missing output", two_days(kMissing), with({kTemplate}), 1, "",
       gap + "is missing\nkelvoran-series: 1 of 8 outputs are missing; no descriptor written "
             "(--allow-gaps writes one in which GrADS shows them as undefined)\n", ""},
      {"a missing output allowed", two_days(kMissing), with({"--allow-gaps", kTemplate}), 0, made + ", 1 missing\n",
       gap + "is missing\n", "tdef 8 linear 00Z01jan2025 6hr"},
      {"a partial output, never allowed", two_days(1331280), with({"--allow-gaps", kTemplate}), 1, "",
       gap + "is 1331280 bytes, not a whole output (5058864)\n"
             "kelvoran-series: 1 of 8 outputs exist but are not whole; no descriptor written\n", ""},
      {"a directory for an output", two_days(kDirectory), with({kTemplate}), 1, "",
       gap + "is not a file\nkelvoran-series: 1 of 8 outputs exist but are not whole; no descriptor written\n", ""},
      {"only the first day, from its second time", day_files("01", kWhole),
       {"-o", "r.ctl", "--start=2025-01-01T06", "--step=6hr", kTemplate}, 0,
       "r.ctl: 3 times from 2025-01-01T06 to 2025-01-01T18, every 6hr\n", "", "tdef 3 linear 06Z01jan2025 6hr"},
      {"a blank on the way from the descriptor", {{"run 1/t00.dat", kWhole}},
       {"-o", "r.ctl", "--start", "2025-01-01T00", "--step", "6h", "run 1/t%h2.dat"}, 1, "",
       "kelvoran-series: GrADS and CDO cannot read a blank in the outputs' path from r.ctl, run 1/t%h2.dat: "
       "write the descriptor into a directory below the blank\n", ""},
      {"no output at any time", {}, with({kTemplate}), 1, "",
       "kelvoran-series: no output found; the first would be converted/2025/01/01/t00.dat\n", ""},
      {"a descriptor there already", {{"converted/run.ctl", 3}}, with({kTemplate}), 1, "",
       "kelvoran-series: converted/run.ctl exists; -f replaces it\n", ""},
      {"a descriptor replaced", two_days(), with({"-f", kTemplate}), 0, made + "\n", "",
       "tdef 8 linear 00Z01jan2025 6hr"},
      {"a directory for the descriptor", {{"converted/run.ctl", kDirectory}}, with({"-f", kTemplate}), 1, "",
       "kelvoran-series: converted/run.ctl is a directory\n", ""},
      {"the descriptor named as an output", two_days(),
       {"-f", "-o", "converted/2025/01/02/t18.dat", "--start", "2025-01-01T00", "--step", "6h", kTemplate}, 64, "",
       "kelvoran-series: converted/2025/01/02/t18.dat is an output of the run\n", ""},
      {"daily names, 6-hourly times", {{"converted/20250101.dat", kWhole}}, with({"converted/%y4%m2%d2.dat"}), 64, "",
       "kelvoran-series: TEMPLATE gives 2025-01-01T00 and 2025-01-01T06 the same name, "
       "converted/20250101.dat: it needs a token that changes every 6hr\n", ""},
      {"a token GrADS has and this does not", {}, with({"t%y2.dat"}), 64, "",
       "kelvoran-series: TEMPLATE has %y2, which is no time token: %y4 %m2 %d2 %h2 %n2 %f2 %f3 are\n", ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // Made in every case, so even with no files the template's first directory and the
    // descriptor's directory exist.
    fs::create_directory(dir.file("converted"));
    for (const auto& [name, size] : c.files) {
      // Parents are made before the size is looked at, so a missing output lacks only the file and
      // keeps its day's directory.
      fs::create_directories(fs::path(dir.file(name)).parent_path());
      if (size == kMissing) continue;
      if (size == kDirectory) {
        fs::create_directory(dir.file(name));
        continue;
      }
      // An empty file resized to the wanted size is sparse: it has the size with no data written.
      write_file(dir.file(name), "");
      fs::resize_file(dir.file(name), size);
    }
    std::vector<std::string> argv = {KELVORAN_SERIES_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = run_program(argv, {.dir = dir.path()});
    EXPECT_EQ(r.exit_code, c.status) << c.what << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    const std::string descriptor = dir.file(c.args[1]);
    // A missing path or a directory reads as no descriptor text.
    const std::string text = file_exists(descriptor) && !fs::is_directory(descriptor) ? read_file(descriptor) : "";
    if (c.tdef.empty()) {
      // Three bytes is the file that "a descriptor there already" puts in place, so that case
      // passes only while the run leaves it as it was.
      EXPECT_TRUE(text.empty() || text.size() == 3) << c.what << ": a descriptor was written";
      continue;
    }
    EXPECT_EQ(line_of(text, "tdef "), c.tdef) << c.what;
    // dset is relative to the descriptor: from r.ctl in the run's directory it is the whole
    // template, from converted/run.ctl the converted/ part drops.
    EXPECT_EQ(line_of(text, "dset "), c.args[1] == "r.ctl" ? "dset ^" + kTemplate : "dset ^%y4/%m2/%d2/t%h2.dat")
        << c.what;
    EXPECT_EQ(line_of(text, "options "), "options template big_endian") << c.what;
    // The first line records the command: each argument after the program, the template in single
    // quotes.
    std::string command = "* made by: kelvoran-series";
    for (const auto& a : c.args) command += " " + (a == kTemplate ? "'" + a + "'" : a);
    EXPECT_EQ(text.substr(0, text.find('\n')), command) << c.what;
  }
}

}  // namespace
