// kelvoran-check on the files users have: what it says and its status, its
// prediction set against a real kelvoran run of the same file, outputs that
// are whole, cut, changed or too long, inputs that are not files at all, and
// its command line. The check must never create or change a file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "child.h"
#include "converter_oracle.h"
#include "files.h"
#include "kelvoran_layout.h"
#include "run_summary.h"

namespace {

// A case's name as a test name: letters and digits, the rest underscores.
constexpr auto test_name = [](const auto& info) {
  std::string n = info.param.name;
  // The cast to unsigned char keeps isalnum defined for bytes above 127. Each other character
  // becomes an underscore, so "uu level 3 one byte short" gives "uu_level_3_one_byte_short", a
  // name gtest accepts.
  for (char& ch : n) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return n;
};

// The payload of a framed big-endian record.
std::string payload(const std::string& record) { return record.substr(4, record.size() - 8); }

// The same marker goes on both sides of the payload, so the leading and trailing lengths always
// agree. Little picks le32 over be32 for the marker's byte order.
std::string framed(const std::string& p, bool little) {
  const auto n = static_cast<std::uint32_t>(p.size());
  const std::string m = little ? le32(n) : be32(n);
  return m + p + m;
}

// Every number of a payload in the other byte order: the header text is
// characters, record 2 starts with a real and four integers.
std::string swapped(int r, std::string p) {
  // Reverses n bytes in place from offset at, in this function's own copy of the payload, so the
  // caller's record is untouched.
  auto flip = [&](std::size_t at, std::size_t n) { std::reverse(p.begin() + at, p.begin() + at + n); };
  // Record 1 is header text, which has no byte order, so it is returned as it is.
  if (r == 1) return p;
  std::size_t at = 0;
  // Record 2 begins with one 8-byte real at offset 0 and four 4-byte integers at 8, 12, 16 and 20.
  // Each is reversed on its own, and the loop below takes the rest from offset 24 in 8-byte steps.
  if (r == 2) {
    flip(0, 8);
    for (int k = 0; k < 4; ++k) flip(8 + 4 * k, 4);
    at = 24;
  }
  // Every other record is read as a run of 8-byte values from offset 0, each reversed.
  for (; at < p.size(); at += 8) flip(at, 8);
  return p;
}

// Builds the sample in the other byte order. Each record is unframed, its numbers are swapped by
// their 1-based record number (i + 1), and it is framed again with little-endian markers.
std::string little_endian_file() {
  std::string f;
  const auto& recs = oracle::sample_records();
  for (std::size_t i = 0; i < recs.size(); ++i)
    f += framed(swapped(static_cast<int>(i) + 1, payload(recs[i])), true);
  return f;
}

// Overwrites 4 bytes at offset at with value in big-endian order and keeps the file's length. The
// kFiles cases use it to plant a wrong length marker.
std::string with_marker(std::int64_t at, std::uint32_t value) {
  std::string f = oracle::sample_file();
  f.replace(static_cast<std::size_t>(at), 4, be32(value));
  return f;
}

// The marker offsets in kFiles and the value offsets in out_of_range_values are counted from here.
constexpr std::int64_t kRecord3 = 4128;  // offset of the first field record

// gz with values a 4-byte real cannot hold: a signalling NaN, an infinity, 1e39, the
// smallest value that rounds to infinity, and the largest that does not.
std::string out_of_range_values() {
  // The file keeps its length and record structure; only five values inside record 3 change, and
  // the case still expects status 0.
  std::string f = oracle::sample_file();
  const std::uint64_t bits[] = {0xFFF123456789ABCDu, 0xFFF0000000000000u, 0x48078287F49C4A1Du,
                                0xC7EFFFFFF0000000u, 0x47EFFFFFEFFFFFFFu};
  for (std::size_t i = 0; i < std::size(bits); ++i) {
    std::string be;
    // Emits the most significant byte first by shifting 56, 48, ... 0. For example,
    // 0xFFF0000000000000 becomes FF F0 00 00 00 00 00 00.
    for (int b = 56; b >= 0; b -= 8) be += static_cast<char>(bits[i] >> b & 0xFF);
    // The added 4 skips record 3's leading length marker, and 8 * (100 + i) selects the zero-based
    // 8-byte values 100 to 104.
    f.replace(kRecord3 + 4 + 8 * (100 + i), 8, be);
  }
  return f;
}

// One input file case: how to build its bytes, the exit status the check must give and a line its
// plain report must contain.
struct FileCase {
  const char* name;
  std::function<std::string()> bytes;
  // The cases expect 0, 1 or 2, and the same status is expected from the plain, JSON, verifying
  // and piped runs.
  int status;
  const char* says;  // a line the plain report must hold
};

// Each entry becomes one instantiation of CheckFiles. The bytes are made only when its test calls
// bytes(), so large files are built one case at a time.
const FileCase kFiles[] = {
    {"sample", [] { return oracle::sample_file(); }, 0, "verdict: ok\n"},
    {"finer grid", [] { return oracle::finer_grid_file(16384); }, 2,
     "levels: 16384 values per level; kelvoran converts only the first 11094 of each while "
     "reporting success\n"},
    {"little-endian", little_endian_file, 1,
     "byte order: little-endian; kelvoran reads big-endian files only\n"},
    {"gzip", [] { return std::string("\x1f\x8b\x08\x00\x12\x34\x56\x78\x00\x03", 10) + std::string(5000, 'z'); },
     1, "not a sequential unformatted file\n"},
    {"text", [] { return std::string(300, 'a') + "\n"; }, 1, "not a sequential unformatted file\n"},
    {"empty", [] { return std::string(); }, 1, "byte order: unknown: the file is empty\n"},
    {"uu level 3 one byte short", [] { return with_marker(kRecord3 + 36 * 88760, 88751); }, 1,
     "record 39 (uu level 4): payload 88751 bytes, kelvoran reads 88752: error 219\n"},
    {"largest length", [] { return with_marker(kRecord3 + 10 * 88760, 0x7FFFFFFF); }, 1,
     "kelvoran: fails with error 217 (attempt to read past end of file) at record 14 (te level "
     "10), line number 97, status 1; it leaves 11 whole output records\n"},
    {"continuation bit", [] { return with_marker(kRecord3, 88752 | 0x80000000u); }, 1,
     "record 3 (gz): continuation bit set"},
    {"trailing marker", [] { return with_marker(kRecord3 + 88756, 5); }, 2,
     "record 3 (gz): trailing length marker says 5 bytes, the leading one 88752; kelvoran does "
     "not compare them\n"},
    {"cut in the last trailing marker", [] { return oracle::sample_file().substr(0, 10566566); }, 2,
     "end of file: at byte 10566566, inside the trailing length marker of record 121 (trailing "
     "field 5)\n"},
    {"values out of range", out_of_range_values, 0,
     "values of gz: 1 NaN, 1 infinite, 2 beyond the 4-byte range (they become infinities)\n"},
    {"data after record 121", [] { return oracle::sample_file() + "extra"; }, 0,
     "after record 121: 5 bytes, which kelvoran does not read (harmless)\n"},
};

// gtest prints a parameter through this in test names and failure messages, instead of dumping the
// struct's bytes.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class CheckFiles : public ::testing::TestWithParam<FileCase> {};

// Each case takes this order: the plain report, then the JSON report, then a real kelvoran run,
// then a verification of the run's output, then the same file read through a pipe.
TEST_P(CheckFiles, SaysWhatTheFileIsAndPredictsTheRealRun) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  const FileCase& c = GetParam();
  TempDir dir;
  // Built once and reused for the file, for the check that the input is unchanged and for the
  // piped run.
  const std::string bytes = c.bytes();
  write_file(dir.file("in.dat"), bytes);
  const ChildResult text = run_program({check_binary(), "in.dat"}, {.dir = dir.path()});
  EXPECT_EQ(text.exit_code, c.status) << text.out;
  EXPECT_NE(text.out.find(c.says), std::string::npos) << text.out;
  // A report on any of these files goes wholly to standard output.
  EXPECT_EQ(text.err, "");

  const ChildResult json = run_program({check_binary(), "--json", "in.dat"}, {.dir = dir.path()});
  EXPECT_EQ(json.exit_code, c.status);
  // FORTRANOPT is unset so the real run writes with its default record length.
  // FollowTheRecordLengthOfVaxio shows that the variable changes what the output must be.
  const ChildResult run = run_program({kelvoran_binary(), "in.dat", "out.dat"},
                                      {.dir = dir.path(), .unset_env = {"FORTRANOPT"}});
  // The JSON report's prediction must equal the summary built from the real run's result and the
  // size of the output it left.
  EXPECT_EQ(predicted_summary(json.out), run_summary(run, file_size(dir.file("out.dat"))));
  // Both the checks and kelvoran have read in.dat by now, so a change by any of them shows here.
  EXPECT_EQ(read_file(dir.file("in.dat")), bytes) << "the check or the run changed the input";
  // What the run wrote is what the check takes for the conversion, to the
  // last record it leaves.
  const ChildResult verify =
      run_program({check_binary(), "--json", "in.dat", "out.dat"}, {.dir = dir.path()});
  // With OUTFILE given, the status must stay the case's own. The output must match the predicted
  // conversion up to the last record it holds, with no first difference.
  EXPECT_EQ(verify.exit_code, c.status) << verify.out;
  EXPECT_NE(verify.out.find("\"first_difference\":null"), std::string::npos) << verify.out;

  // Read through a pipe, once, the file gives the same prediction.
  const ChildResult piped = run_program({check_binary(), "--json", "/dev/stdin"},
                                        {.dir = dir.path(), .stdin_data = bytes});
  // /dev/stdin can be read only once, so the prediction must come from a single pass and still
  // equal the one from the regular file.
  EXPECT_EQ(predicted_summary(piped.out), predicted_summary(json.out));
  EXPECT_EQ(piped.exit_code, c.status);
}

// test_name turns each kFiles name into the instantiation's name.
INSTANTIATE_TEST_SUITE_P(Files, CheckFiles, ::testing::ValuesIn(kFiles), test_name);

// Inputs that are no model file at all: a clear message and a status,
// nothing created, no hang.
struct SpecialCase {
  const char* name;
  std::string path;  // relative to the test directory
  // A JSON fragment that the --json report must contain.
  const char* says;
};

TEST(CheckSpecialInputs, ReportAndEndWithoutCreatingAnything) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  TempDir dir;
  // The directory and the FIFO must exist before the cases run; the missing names must not.
  ASSERT_EQ(mkdir(dir.file("adir").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
  // The absolute names /dev/zero and /dev/urandom are endless inputs, and a FIFO with no writer
  // blocks whoever opens it. Each must still end with status 1.
  const SpecialCase cases[] = {
      {"missing", "missing.dat",
       "\"kelvoran\":{\"status\":1,\"error\":217,\"line\":73,\"output_records\":0}"},
      {"missing directory", "nodir/x.dat",
       "\"kelvoran\":{\"status\":1,\"error\":2,\"line\":70,\"output_records\":0}"},
      {"directory", "adir", "\"kelvoran\":{\"status\":1,\"error\":21,\"line\":73,\"output_records\":0}"},
      {"fifo without writer", "fifo", "\"verdict\":\"unknown\""},
      {"zeros", "/dev/zero", "\"kelvoran\":{\"status\":1,\"error\":219,\"line\":73,\"output_records\":0}"},
      {"endless random bytes", "/dev/urandom", "\"verdict\":\"unknown\""},
      {"blank name", "   ", "\"kelvoran\":{\"status\":1,\"error\":211,\"line\":70,\"output_records\":0}"},
  };
  for (const auto& c : cases) {
    // A 30 s limit, so an input the check never finishes reading fails the case instead of
    // stalling the suite.
    const ChildResult r = run_program({check_binary(), "--json", c.path},
                                      {.dir = dir.path(), .timeout_seconds = 30});
    EXPECT_TRUE(r.exited) << c.name;
    EXPECT_EQ(r.exit_code, 1) << c.name;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.name << ": " << r.out;
  }
  // The predictions for missing.dat and nodir/x.dat must not lead to either name being created.
  EXPECT_FALSE(file_exists(dir.file("missing.dat")));
  EXPECT_FALSE(file_exists(dir.file("nodir")));
}

// Outputs against the sample's conversion.
std::string flipped(const std::string& o, std::size_t at, char mask) {
  // XORs the one byte at offset at with mask. A mask of 1 flips the lowest bit and '\x80' flips
  // the highest. at() throws if the offset is past the end.
  return o.substr(0, at) + static_cast<char>(o.at(at) ^ mask) + o.substr(at + 1);
}

// change maps the correct conversion of the sample to the output written for the check, and says
// is a line its plain report must contain.
struct OutputCase {
  const char* name;
  std::function<std::string(std::string)> change;
  int status;
  const char* says;
};

// Each change is applied to the sample's correct output, and the report must name where the first
// departure from the conversion lies.
const OutputCase kOutputs[] = {
    {"as written", [](std::string o) { return o; }, 0,
     "output: verifies: all 114 records equal the conversion\n"},
    {"cut", [](std::string o) { return o.substr(0, 45 * 44376 + 100); }, 1,
     "output: incomplete: 45 whole records, equal to the conversion; the first missing is "
     "record 46 (uu level 16), of which part is there\n"},
    {"one byte flipped", [](std::string o) { return flipped(o, 60 * 44376 + 4 * 99 + 2, 1); }, 1,
     "output: record 61 (vv level 3) differs from the conversion at value 100\n"},
    {"last byte flipped", [](std::string o) { return flipped(o, 114 * 44376 - 1, '\x80'); }, 1,
     "output: record 114 (rq level 28) differs from the conversion at value 11094\n"},
    {"one byte more", [](std::string o) { return o + "x"; }, 1,
     "output: longer than what kelvoran writes: 1 bytes after record 114\n"},
    {"empty", [](std::string) { return std::string(); }, 1,
     "the first missing is record 1 (gz)\n"},
};

// Lets gtest show the case's name for an OutputCase parameter.
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

// No members; it only carries the OutputCase parameter.
class CheckOutputs : public ::testing::TestWithParam<OutputCase> {};

TEST_P(CheckOutputs, NameTheFirstRecordThatIsNotTheConversion) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  const OutputCase& c = GetParam();
  TempDir dir;
  write_file(dir.file("in.dat"), oracle::sample_file());
  // in.dat is always the sample, so only out.dat differs between cases.
  write_file(dir.file("out.dat"), c.change(oracle::sample_output()));
  const ChildResult r = run_program({check_binary(), "in.dat", "out.dat"}, {.dir = dir.path()});
  EXPECT_EQ(r.exit_code, c.status) << r.out;
  EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Outputs, CheckOutputs, ::testing::ValuesIn(kOutputs), test_name);

// What this asserts: an output written with FORTRANOPT=vaxio verifies when the check sees
// FORTRANOPT=novaxio. The same output differs at record 2, value 1, when the variable is unset.
TEST(CheckOutputs, FollowTheRecordLengthOfVaxio) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  TempDir dir;
  write_file(dir.file("in.dat"), oracle::sample_file());
  const ChildResult run = run_program({kelvoran_binary(), "in.dat", "out.dat"},
                                      {.dir = dir.path(), .env = {{"FORTRANOPT", "vaxio"}}});
  ASSERT_EQ(run.exit_code, 0);
  // -q leaves standard output empty and gives only the status.
  const ChildResult with = run_program({check_binary(), "-q", "in.dat", "out.dat"},
                                       {.dir = dir.path(), .env = {{"FORTRANOPT", "novaxio"}}});
  EXPECT_EQ(with.exit_code, 0);
  EXPECT_EQ(with.out, "");
  const ChildResult without = run_program({check_binary(), "in.dat", "out.dat"},
                                          {.dir = dir.path(), .unset_env = {"FORTRANOPT"}});
  EXPECT_EQ(without.exit_code, 1);
  EXPECT_NE(without.out.find("record 2 (q) differs from the conversion at value 1\n"),
            std::string::npos);
}

// A missing OUTFILE yields the OS error text and null for every measure, and the check must not
// create the file.
TEST(CheckOutputs, AMissingOutputIsNotCreated) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  TempDir dir;
  write_file(dir.file("in.dat"), oracle::sample_file());
  const ChildResult r = run_program({check_binary(), "--json", "in.dat", "out.dat"},
                                    {.dir = dir.path()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("\"error\":\"No such file or directory\",\"bytes\":null,\"whole_records\":null,"
                       "\"first_missing\":null,\"first_difference\":null,\"verifies\":false}"),
            std::string::npos) << r.out;
  EXPECT_FALSE(file_exists(dir.file("out.dat")));
}

// The command lines of both companion commands.
struct CommandCase {
  // The program and its arguments, with the program's path first.
  std::vector<std::string> args;
  int status;
  const char* out;  // a text standard output must hold, "" for none at all
  const char* err;  // likewise for standard error
};

// Both companion commands run in one directory that holds in.dat and taken.dat. Status 64 marks a
// bad command line.
TEST(CompanionCommands, FollowTheirCommandLines) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  TempDir dir;
  write_file(dir.file("in.dat"), oracle::sample_file());
  write_file(dir.file("taken.dat"), "keep me");
  // Both paths are fetched once and used as the first element of each case's arguments.
  const std::string check = check_binary(), sample = sample_binary();
  // --wait takes a whole number from 1 to 86400, so 0, 1x and a missing value are refused. A
  // missing value is echoed as empty text after the colon.
  const CommandCase cases[] = {
      {{check, "--help"}, 0,
       "usage: kelvoran-check [-q | --json] [--wait SECONDS] INFILE [OUTFILE [REPORT]]\n", ""},
      {{check, "--version"}, 0, "kelvoran-check 0.1\n", ""},
      {{check, "-q", "in.dat"}, 0, "", ""},
      {{check}, 64, "", "kelvoran-check: no INFILE given\n"},
      {{check, "-x", "in.dat"}, 64, "", "kelvoran-check: unknown option: -x\n"},
      {{check, "in.dat", "b", "c", "d"}, 64, "", "kelvoran-check: too many files: d\n"},
      {{check, "--wait", "0", "in.dat"}, 64, "", "--wait takes a whole number of seconds"},
      {{check, "--wait=1x", "in.dat"}, 64, "", "from 1 to 86400: 1x\n"},
      {{check, "in.dat", "--wait"}, 64, "", "from 1 to 86400: \n"},
      {{check, "-q", "--wait=86400", "in.dat"}, 0, "", ""},
      {{check, "--no-input", "in.dat"}, 64, "", "kelvoran-check: --no-input takes OUTFILE and REPORT\n"},
      {{check, "--no-input", "in.dat", "in.dat"}, 1,
       "output: longer than what kelvoran writes: 5507704 bytes after record 114\nreport: in.dat: "
       "not a whole report: line 1 is not as kelvoran prints it\nverdict: output_differs\n", ""},
      {{sample, "--help"}, 0, "usage: kelvoran-sample OUTPUT\n", ""},
      {{sample, "--version"}, 0, "kelvoran-sample 0.1\n", ""},
      {{sample, "taken.dat"}, 1, "", "kelvoran-sample: taken.dat: File exists\n"},
      {{sample, "a", "b"}, 64, "", "kelvoran-sample: one OUTPUT only\n"},
      {{sample, "new.dat"}, 0, "", ""},
  };
  for (const auto& c : cases) {
    const ChildResult r = run_program(c.args, {.dir = dir.path()});
    // Names each case in failure messages by its first argument, or by a placeholder when the
    // command has none.
    const std::string what = c.args.size() > 1 ? c.args[1] : "(no arguments)";
    EXPECT_EQ(r.exit_code, c.status) << what;
    // An empty expectation means the stream must be empty; any other text must appear somewhere in
    // it.
    if (*c.out == '\0') EXPECT_EQ(r.out, "") << what;
    else EXPECT_NE(r.out.find(c.out), std::string::npos) << what << ": " << r.out;
    if (*c.err == '\0') EXPECT_EQ(r.err, "") << what;
    else EXPECT_NE(r.err.find(c.err), std::string::npos) << what << ": " << r.err;
  }
  // --help is never taken as a file name to create.
  EXPECT_FALSE(file_exists(dir.file("--help")));
  // kelvoran-sample refuses an existing OUTPUT and leaves its content alone, while new.dat
  // receives the exact sample file.
  EXPECT_EQ(read_file(dir.file("taken.dat")), "keep me");
  EXPECT_TRUE(read_file(dir.file("new.dat")) == oracle::sample_file());
}

}  // namespace

namespace {

// The whole sample converted in `dir`: in.dat, out.dat and the report
// report.txt, by the real program.
void convert_sample(const TempDir& dir) {
  // Used as INFILE by the report and cut-output tests.
  write_file(dir.file("in.dat"), oracle::sample_file());
  const ChildResult run = run_program({kelvoran_binary(), "in.dat", "out.dat"}, {.dir = dir.path()});
  ASSERT_EQ(run.exit_code, 0);
  // kelvoran's standard output is kept as the REPORT the check compares against.
  write_file(dir.file("report.txt"), run.out);
}

// A name longer than 80 characters is opened whole: its own output
// verifies, and the output of the file its first 80 characters name does not.
TEST(CheckNames, LongNamesAreOpenedWhole) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  TempDir dir;
  // d is 85 characters long, so long_name cannot be cut to 80 characters without losing its end.
  // namesake is the name those first 80 characters make, a file at the top of dir.
  const std::string d(85, 'd'), long_name = d + "/x.dat", namesake = d.substr(0, 80);
  ASSERT_EQ(mkdir(dir.file(d).c_str(), 0755), 0);
  auto other = oracle::sample_records();
  // The namesake's third record is filled with 0x01 bytes, so its conversion differs from the
  // sample's.
  other[2] = be_record(std::string(layout::kLevelBytes, '\x01'));
  write_file(dir.file(long_name), oracle::sample_file());
  write_file(dir.file(namesake), oracle::join(other));
  // The real program converts both files, giving one output for each name.
  for (const auto& [in, out] : {std::pair{long_name, "long.out"}, std::pair{namesake, "short.out"}})
    ASSERT_EQ(run_program({kelvoran_binary(), in, out}, {.dir = dir.path()}).exit_code, 0);
  EXPECT_EQ(run_program({check_binary(), "-q", long_name, "long.out"}, {.dir = dir.path()}).exit_code, 0);
  // short.out is the conversion of the namesake. It must fail against long_name, which shows the
  // check opened the full name.
  EXPECT_EQ(run_program({check_binary(), "-q", long_name, "short.out"}, {.dir = dir.path()}).exit_code, 1);
  // Two leading spaces are added, and the report's opened name must be long_name without them.
  const ChildResult json = run_program({check_binary(), "--json", "  " + long_name}, {.dir = dir.path()});
  EXPECT_NE(json.out.find("\"opened\":\"" + long_name + "\""), std::string::npos) << json.out;
}

// REPORT verifies only when it is what kelvoran printed for INFILE.
TEST(CheckReports, AReportOfAnotherInputFails) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  TempDir dir;
  convert_sample(dir);
  auto other = oracle::sample_records();
  // Only record 3 differs, so the report kelvoran prints for other.dat differs from the sample's
  // from one line on.
  other[3] = be_record(std::string(layout::kLevelBytes, '\x02'));  // q
  write_file(dir.file("other.dat"), oracle::join(other));
  // The run's exit status is not asserted, because only its printed report is used.
  const ChildResult run = run_program({kelvoran_binary(), "other.dat", "other.out"}, {.dir = dir.path()});
  write_file(dir.file("other.txt"), run.out);
  // The first case is the matching report, the second belongs to other.dat and the third is
  // missing. Only the first verifies, and the other two give the verdict report_differs.
  const struct {
    const char* report;
    int status;
    const char* says;
  } cases[] = {
      {"report.txt", 0, "\"report\":{\"file\":\"report.txt\",\"error\":null,\"verifies\":true,"
                        "\"first_difference_line\":null},\"verdict\":\"ok\",\"status\":0}\n"},
      {"other.txt", 1, "\"report\":{\"file\":\"other.txt\",\"error\":null,\"verifies\":false,"
                       "\"first_difference_line\":174},\"verdict\":\"report_differs\",\"status\":1}\n"},
      {"none.txt", 1, "\"report\":{\"file\":\"none.txt\",\"error\":\"No such file or directory\","
                      "\"verifies\":false,\"first_difference_line\":null},\"verdict\":\"report_differs\""},
  };
  for (const auto& c : cases) {
    const ChildResult r = run_program({check_binary(), "--json", "in.dat", "out.dat", c.report},
                                      {.dir = dir.path()});
    EXPECT_EQ(r.exit_code, c.status) << c.report;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
  const ChildResult text = run_program({check_binary(), "in.dat", "out.dat", "other.txt"}, {.dir = dir.path()});
  EXPECT_NE(text.out.find("report: other.txt: line 174 differs from what kelvoran prints for the "
                          "input\nverdict: report_differs\n"),
            std::string::npos) << text.out;
}

// The verdict covers the output too: a cut output is never "ok".
TEST(CheckReports, ACutOutputsVerdictIsNotOk) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  TempDir dir;
  convert_sample(dir);
  // The first 5000000 bytes of the real output are kept. No REPORT is given, so the verdict rests
  // on the output alone.
  write_file(dir.file("cut.out"), read_file(dir.file("out.dat")).substr(0, 5000000));
  const ChildResult text = run_program({check_binary(), "in.dat", "cut.out"}, {.dir = dir.path()});
  EXPECT_EQ(text.exit_code, 1);
  EXPECT_NE(text.out.find("verdict: output_differs\n"), std::string::npos) << text.out;
  const ChildResult json = run_program({check_binary(), "--json", "in.dat", "cut.out"}, {.dir = dir.path()});
  EXPECT_NE(json.out.find("\"verifies\":false},\"verdict\":\"output_differs\",\"status\":1}"),
            std::string::npos) << json.out;
}

TEST(CheckNames, Utf8NamesComeBackAsThemselves) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  TempDir dir;
  write_file(dir.file("mod\xC3\xA8le.dat"), oracle::sample_file());
  // The name is the UTF-8 bytes C3 A8 inside "mod...le.dat", passed through unchanged.
  const ChildResult r = run_program({check_binary(), "--json", "mod\xC3\xA8le.dat"}, {.dir = dir.path()});
  EXPECT_EQ(r.exit_code, 0);
  // Both file and opened must hold the same bytes the name was given with.
  EXPECT_NE(r.out.find("\"file\":\"mod\xC3\xA8le.dat\",\"opened\":\"mod\xC3\xA8le.dat\""),
            std::string::npos) << r.out;
}

// A FIFO that gives 5 MB and then nothing, as INFILE, OUTFILE or REPORT,
// ends the check with status 1 within the wait and a second.
TEST(CheckStalls, AStalledFifoEndsTheCheck) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  TempDir dir;
  convert_sample(dir);
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  // The FIFO stands in turn as INFILE, OUTFILE and REPORT, with real files in the earlier places.
  const std::vector<std::string> lines[] = {{"fifo"}, {"in.dat", "fifo"}, {"in.dat", "out.dat", "fifo"}};
  // Feeds each position from the file of the same role, so the FIFO's first 5000000 bytes are
  // genuine content before it goes silent.
  const std::string source[] = {"in.dat", "out.dat", "report.txt"};
  for (int i = 0; i < 3; ++i) {
    // A wait of 1 s sets the expected limit for each case.
    std::vector<std::string> argv = {check_binary(), "--wait", "1"};
    argv.insert(argv.end(), lines[i].begin(), lines[i].end());
    // The writer holds the FIFO open, silent, for longer than the check may take.
    const std::string writer = "{ head -c 5000000 " + source[i] + "; sleep 30; } > fifo";
    pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);  // the writer and its sleep, ended together below
      // The shell changes into dir first, because fifo and the source files are relative names.
      execl("/bin/sh", "sh", "-c", ("cd " + dir.path() + " && " + writer).c_str(), nullptr);
      _exit(127);
    }
    // The parent also sets the group, so the group exists before kill(-pid) below, whichever
    // process runs first.
    setpgid(pid, pid);
    const auto start = std::chrono::steady_clock::now();
    // A 20 s limit, so a check that ignores --wait still ends the test.
    const ChildResult r = run_program(argv, {.dir = dir.path(), .timeout_seconds = 20});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Kills the whole group, including head and sleep 30, then reaps the shell so no child
    // outlives the loop.
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(r.exit_code, 1) << i;
    EXPECT_EQ(r.err, "kelvoran-check: fifo: input stalled for 1 s\n") << i;
    // One second of waiting plus up to one second of slack.
    EXPECT_LT(seconds, 2.0) << i;
  }
}

}  // namespace
