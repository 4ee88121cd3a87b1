// check_conversion judged against real kelvoran runs: the right output and
// report verify, and every changed, cut or lengthened one, another input's
// report and an output missing only its last record do not; the report of
// a run that fails part-way is the part kelvoran printed. Pipes that stall
// end the check within the wait.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "child.h"
#include "conversion.h"
#include "converter_oracle.h"
#include "files.h"

namespace {

struct RealRun {
  std::string input, output, report;
  int status;
};

// kelvoran's own run of `input`: its output file and its standard output.
RealRun real_run(const std::string& input) {
  TempDir dir;
  write_file(dir.file("in.dat"), input);
  const ChildResult r = run_program({kelvoran_binary(), dir.file("in.dat"), dir.file("out.dat")});
  return {input, file_exists(dir.file("out.dat")) ? read_file(dir.file("out.dat")) : "", r.out,
          r.exited ? r.exit_code : -1};
}

const RealRun& sample_run() {
  static const RealRun run = real_run(oracle::sample_file());
  return run;
}

// The verdict for three files with these bytes.
check::ConversionVerdict judge_files(const std::string& in, const std::string& out,
                                     const std::string& report, int* status = nullptr) {
  TempDir dir;
  write_file(dir.file("in"), in);
  write_file(dir.file("out"), out);
  write_file(dir.file("report"), report);
  const int fds[3] = {open(dir.file("in").c_str(), O_RDONLY), open(dir.file("out").c_str(), O_RDONLY),
                      open(dir.file("report").c_str(), O_RDONLY)};
  check::ConversionVerdict v;
  const int s = check::check_conversion(fds[0], fds[1], fds[2], v);
  for (int fd : fds) close(fd);
  if (status != nullptr) *status = s;
  return v;
}

std::string with_byte(std::string s, std::size_t at, char c) {
  s.at(at) = c;
  return s;
}

// The first character of line x (from 1) of a text.
std::size_t line_start(const std::string& text, int x) { return oracle::end_of_lines(text, x - 1); }

struct ReportCase {
  const char* name;
  std::function<std::string(const std::string&)> change;
  int first_difference_line;  // 0: verifies
};

class ReportVerification : public testing::TestWithParam<ReportCase> {};

TEST_P(ReportVerification, NamesTheFirstLineThatDiffers) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  const RealRun& run = sample_run();
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(oracle::split_lines(run.report).size(), static_cast<std::size_t>(layout::kReportLines));
  int status = -1;
  const auto v = judge_files(run.input, run.output, GetParam().change(run.report), &status);
  ASSERT_EQ(status, 0);
  EXPECT_TRUE(v.input_converts);
  EXPECT_TRUE(v.output_verifies);
  EXPECT_EQ(v.report_verifies, GetParam().first_difference_line == 0);
  EXPECT_EQ(v.report_first_difference_line, GetParam().first_difference_line);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, ReportVerification,
    testing::Values(
        ReportCase{"as printed", [](const std::string& r) { return r; }, 0},
        ReportCase{"header text changed", [](const std::string& r) { return with_byte(r, 3, '#'); }, 1},
        ReportCase{"a header value's digit",
                   [](const std::string& r) { return with_byte(r, line_start(r, 100) + 10, '#'); }, 100},
        ReportCase{"last line's level number",
                   [](const std::string& r) { return with_byte(r, r.size() - 2, '9'); }, 399},
        ReportCase{"last newline missing", [](const std::string& r) { return r.substr(0, r.size() - 1); }, 399},
        ReportCase{"last line missing",
                   [](const std::string& r) { return r.substr(0, line_start(r, 399)); }, 399},
        ReportCase{"a line more", [](const std::string& r) { return r + " gz\n"; }, 400},
        ReportCase{"one byte more", [](const std::string& r) { return r + " "; }, 400},
        ReportCase{"empty", [](const std::string&) { return std::string(); }, 1},
        ReportCase{"lines swapped",
                   [](const std::string& r) {
                     const auto a = line_start(r, 172), b = line_start(r, 173), c = line_start(r, 174);
                     return r.substr(0, a) + r.substr(b, c - b) + r.substr(a, b - a) + r.substr(c);
                   },
                   172}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return n;
    });

// Another input's report differs where the two runs' reports differ: the
// check names the line that a plain comparison of the two real reports names.
TEST(CheckConversion, AnotherInputsReportFailsAtItsFirstDifferentLine) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  auto records = oracle::sample_records();
  // te level 5 (record 9) gets a new largest value.
  records[8] = be_record(records[8].substr(4, 8 * 100) + be_f64(1e6) + records[8].substr(4 + 8 * 101, 8 * (sample::kPoints - 101)));
  const RealRun other = real_run(oracle::join(records));
  ASSERT_EQ(other.status, 0);
  const auto a = oracle::split_lines(other.report), b = oracle::split_lines(sample_run().report);
  int line = 1;
  while (a.at(line - 1) == b.at(line - 1)) ++line;
  EXPECT_EQ(line, 171 + 2 + 2 + 2 * 4 + 1);  // after header, gz, q and te 1-4
  const auto v = judge_files(sample_run().input, sample_run().output, other.report);
  EXPECT_FALSE(v.report_verifies);
  EXPECT_EQ(v.report_first_difference_line, line);
  // The other input with its own report and output verifies throughout.
  const auto own = judge_files(other.input, other.output, other.report);
  EXPECT_TRUE(own.input_converts && own.output_verifies && own.report_verifies);
}

struct OutputCase {
  const char* name;
  std::function<std::string(const std::string&)> change;
};

class OutputVerification : public testing::TestWithParam<OutputCase> {};

// Only an output every one of whose records was compared and matched
// verifies: the last record alone wrong, or missing, must be seen.
TEST_P(OutputVerification, ChangedOutputsDoNotVerify) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  const RealRun& run = sample_run();
  const auto v = judge_files(run.input, GetParam().change(run.output), run.report);
  EXPECT_TRUE(v.input_converts);
  EXPECT_TRUE(v.report_verifies);
  EXPECT_FALSE(v.output_verifies);
}

constexpr std::size_t kRecord = layout::kRecordBytes;

INSTANTIATE_TEST_SUITE_P(
    Outputs, OutputVerification,
    testing::Values(
        OutputCase{"last_record_missing", [](const std::string& o) { return o.substr(0, o.size() - kRecord); }},
        OutputCase{"last_byte_missing", [](const std::string& o) { return o.substr(0, o.size() - 1); }},
        OutputCase{"last_value_changed", [](const std::string& o) { return with_byte(o, o.size() - 1, o.back() ^ 1); }},
        OutputCase{"record_113_changed", [](const std::string& o) { return with_byte(o, 113 * kRecord - 4, 'x'); }},
        OutputCase{"a_byte_more", [](const std::string& o) { return o + '\0'; }}),
    [](const auto& info) { return std::string(info.param.name); });

// A run that fails part-way prints the report lines before the failing
// read: the real program's partial report verifies, its output does not.
TEST(CheckConversion, PartialReportsOfFailingRunsVerify) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  const std::string& in = oracle::sample_file();
  const std::size_t level = 8 + layout::kLevelBytes;
  const std::size_t header = 8 + 32 + 8 + 4080;
  for (const std::size_t cut : {std::size_t{0}, std::size_t{20}, std::size_t{40 + 100},
                                header + 10, header + level - 1, header + 2 * level,
                                header + 30 * level + 5, header + 60 * level, header + 86 * level,
                                header + 100 * level, header + 114 * level + 4, header + 118 * level + 100}) {
    const RealRun run = real_run(in.substr(0, cut));
    ASSERT_EQ(run.status, 1) << cut;
    const auto v = judge_files(run.input, run.output, run.report);
    EXPECT_FALSE(v.input_converts) << cut;
    EXPECT_FALSE(v.output_verifies) << cut;
    EXPECT_TRUE(v.report_verifies) << cut << " line " << v.report_first_difference_line;
    // Nor is the complete report this run's, unless the run printed it all.
    const auto whole = judge_files(run.input, run.output, sample_run().report);
    EXPECT_EQ(whole.report_verifies, run.report == sample_run().report) << cut;
  }
}

// The three descriptors may be pipes.
TEST(CheckConversion, ReadsPipes) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  const RealRun& run = sample_run();
  int p[3][2];
  for (auto& q : p) ASSERT_EQ(pipe(q), 0);
  std::thread writers[3];
  const std::string* data[3] = {&run.input, &run.output, &run.report};
  for (int i = 0; i < 3; ++i)
    writers[i] = std::thread([&, i] {
      write_all(p[i][1], *data[i]);
      close(p[i][1]);
    });
  check::ConversionVerdict v;
  EXPECT_EQ(check::check_conversion(p[0][0], p[1][0], p[2][0], v), 0);
  for (auto& t : writers) t.join();
  for (auto& q : p) close(q[0]);
  EXPECT_TRUE(v.input_converts && v.output_verifies && v.report_verifies);
}

// A pipe that stops giving bytes ends the check within the wait.
TEST(CheckConversion, StalledPipeEndsWithinTheWait) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  const RealRun& run = sample_run();
  for (int stalled = 0; stalled < 3; ++stalled) {
    int p[3][2];
    for (auto& q : p) ASSERT_EQ(pipe2(q, O_CLOEXEC), 0);
    const std::string data[3] = {run.input, run.output, run.report};
    std::thread writers[3];
    for (int i = 0; i < 3; ++i)
      writers[i] = std::thread([&, i] {
        // The stalled one gives its first 5000 bytes and then nothing
        // until the check is done.
        write_all(p[i][1], i == stalled ? std::string_view(data[i]).substr(0, 5000) : data[i]);
        if (i != stalled) close(p[i][1]);
      });
    const auto start = std::chrono::steady_clock::now();
    check::ConversionVerdict v;
    const int status = check::check_conversion(p[0][0], p[1][0], p[2][0], v, 1);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(p[stalled][1]);
    for (auto& t : writers) t.join();
    for (auto& q : p) close(q[0]);
    EXPECT_EQ(status, ETIMEDOUT) << stalled;
    EXPECT_EQ(v.error, ETIMEDOUT) << stalled;
    EXPECT_LT(seconds, 2.0) << stalled;
  }
}

}  // namespace
