// An output and a report checked against each other without their input:
// the 4-byte values a printed extreme stands for, exactly, and real runs of
// kelvoran whose output or report was cut, changed or swapped for another's.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "child.h"
#include "converter_oracle.h"
#include "files.h"
#include "no_input.h"

namespace {

using check::kReal8Width;

std::string text_of(double x) {
  char t[kReal8Width];
  check::real8_text(x, t);
  return std::string(t, kReal8Width);
}

check::Real4Range range_of(const std::string& text) {
  char t[kReal8Width];
  std::memcpy(t, text.data(), kReal8Width);
  return check::real4_range(t);
}

std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }
float real4(std::uint32_t b) { return std::bit_cast<float>(b); }
double real8(std::uint64_t b) { return std::bit_cast<double>(b); }

constexpr float kInf = std::numeric_limits<float>::infinity();

struct RangeCase {
  const char* name;
  double printed;  // a value whose text is the case's
  float lo, hi;    // the 4-byte values that text allows, -0 apart from +0
};

// Texts standing for 8-byte values on both sides of a 4-byte rounding
// boundary allow both 4-byte values; the others allow one.
const RangeCase kRanges[] = {
    {"one", 1.0, 1.0f, 1.0f},
    {"midway between 1 and the next 4-byte real", 1.0 + 0x1p-24, 1.0f, std::nextafter(1.0f, 2.0f)},
    {"midway between the largest 4-byte real and overflow", real8(0x47EFFFFFF0000000u),
     std::numeric_limits<float>::max(), kInf},
    {"beyond the 4-byte range", 1e39, kInf, kInf},
    {"minus infinity", -HUGE_VAL, -kInf, -kInf},
    {"zero, either sign", -0.0, -0.0f, 0.0f},
    {"a negative value that becomes -0", -1e-300, -0.0f, -0.0f},
    {"midway between 0 and the least 4-byte real", 0x1p-150, 0.0f, real4(1)},
};

TEST(PrintedExtremes, AllowExactlyTheFourByteValuesTheirDigitsCanGive) {
  for (const RangeCase& c : kRanges) {
    const std::string text = text_of(c.printed);
    const check::Real4Range r = range_of(text);
    ASSERT_TRUE(r.any) << c.name;
    EXPECT_EQ(bits(r.lo), bits(c.lo)) << c.name << ": " << r.lo;
    EXPECT_EQ(bits(r.hi), bits(c.hi)) << c.name << ": " << r.hi;
    // The 8-byte values found are the first and last to print so.
    EXPECT_EQ(text_of(r.from), text) << c.name;
    EXPECT_EQ(text_of(r.to), text) << c.name;
    if (!std::isinf(r.from)) { EXPECT_NE(text_of(std::nextafter(r.from, -HUGE_VAL)), text) << c.name; }
    if (!std::isinf(r.to)) { EXPECT_NE(text_of(std::nextafter(r.to, HUGE_VAL)), text) << c.name; }
    // Nothing beside the range is allowed.
    EXPECT_TRUE(check::in_range(r, c.lo) && check::in_range(r, c.hi)) << c.name;
    if (!std::isinf(c.hi)) { EXPECT_FALSE(check::in_range(r, std::nextafter(c.hi, kInf))) << c.name; }
    if (!std::isinf(c.lo)) { EXPECT_FALSE(check::in_range(r, std::nextafter(c.lo, -kInf))) << c.name; }
    EXPECT_FALSE(check::in_range(r, std::numeric_limits<float>::quiet_NaN())) << c.name;
  }
  EXPECT_FALSE(check::in_range(range_of(text_of(-1e-300)), 0.0f));
}

// The bisection holds only if no value prints as a smaller number than the
// value below it. Digits change most around powers of ten.
TEST(PrintedExtremes, ALargerValueNeverPrintsSmaller) {
  for (int e = -323; e <= 308; ++e) {
    double x = std::strtod(("1e" + std::to_string(e)).c_str(), nullptr);
    for (int k = 0; k < 20; ++k) x = std::nextafter(x, 0.0);
    long double before = std::strtold(text_of(x).c_str(), nullptr);
    for (int k = 0; k < 40; ++k, x = std::nextafter(x, HUGE_VAL)) {
      const long double now = std::strtold(text_of(x).c_str(), nullptr);
      ASSERT_LE(before, now) << x;
      before = now;
    }
  }
}

TEST(PrintedExtremes, NaNAllowsQuietNaNsAndOtherTextsNothing) {
  const check::Real4Range nan = range_of(text_of(real8(0xFFF123456789ABCDu)));
  EXPECT_TRUE(nan.nan);
  EXPECT_TRUE(check::in_range(nan, real4(0xFFC12345u)));
  EXPECT_FALSE(check::in_range(nan, real4(0x7F800001u))) << "kelvoran never writes a signalling NaN";
  EXPECT_FALSE(check::in_range(nan, 1.0f));
  // 1.0 as the layer never prints it, and no number at all.
  for (const char* never : {"  1.0000000000000000E+000", "  1.000000000000000      ",
                            "                      abc"})
    EXPECT_FALSE(range_of(never).any) << never;
}

struct Pair {
  std::string output, report;
};

// kelvoran's own output and report of `input`.
Pair real_run(const std::string& input) {
  TempDir dir;
  write_file(dir.file("in.dat"), input);
  const ChildResult r = run_program({kelvoran_binary(), dir.file("in.dat"), dir.file("out.dat")});
  EXPECT_EQ(r.exit_code, 0);
  return {read_file(dir.file("out.dat")), r.out};
}

const Pair& sample_pair() {
  static const Pair p = real_run(oracle::sample_file());
  return p;
}

// The sample with te level 5's largest value raised.
const Pair& other_pair() {
  static const Pair p = [] {
    auto records = oracle::sample_records();
    records[8].replace(4 + 8 * 100, 8, be_f64(1e6));
    return real_run(oracle::join(records));
  }();
  return p;
}

// The sample with NaNs, infinities and values beyond the 4-byte range: te
// level 1 ends with a NaN; te level 2 has a NaN in its middle, a smallest
// value before it and one beyond the 4-byte range after it; te level 3
// holds both infinities; te level 4 is negative, its largest value a
// negative that becomes -0.
const Pair& special_pair() {
  static const Pair p = [] {
    auto records = oracle::sample_records();
    auto set = [&](int r, int i, double x) { records[r - 1].replace(4 + 8 * i, 8, be_f64(x)); };
    set(5, layout::kPoints - 1, std::nan(""));
    set(6, 100, -1e30);
    set(6, 5000, -std::nan("7"));
    set(6, 6000, 1e39);
    set(7, 10, HUGE_VAL);
    set(7, 20, -1e300);
    for (int i = 0; i < layout::kPoints; ++i) set(8, i, -1.0 - i);
    set(8, 20, -1e-300);
    return real_run(oracle::join(records));
  }();
  return p;
}

check::NoInputFacts facts_of(const std::string& output, const std::string& report) {
  check::Input out(reinterpret_cast<const unsigned char*>(output.data()), output.size());
  check::Input text(reinterpret_cast<const unsigned char*>(report.data()), report.size());
  check::NoInputFacts f;
  EXPECT_EQ(check::check_without_input(&out, &text, layout::kRecordBytes, f), 0);
  return f;
}

// Output record w with every value equal to its largest (or smallest)
// moved one 4-byte step outwards.
std::string extreme_moved(std::string output, int w, bool largest) {
  const std::size_t at = (w - 1) * layout::kRecordBytes;
  float extreme = largest ? -kInf : kInf;
  auto value = [&](int i) {
    std::uint32_t b = 0;
    for (int k = 0; k < 4; ++k) b = b << 8 | static_cast<unsigned char>(output[at + 4 * i + k]);
    return real4(b);
  };
  for (int i = 0; i < layout::kPoints; ++i)
    extreme = largest ? std::max(extreme, value(i)) : std::min(extreme, value(i));
  for (int i = 0; i < layout::kPoints; ++i)
    if (value(i) == extreme)
      output.replace(at + 4 * i, 4, be_f32(std::nextafter(extreme, largest ? kInf : -kInf)));
  return output;
}

struct PairCase {
  const char* name;
  std::function<Pair()> pair;
  int disagrees;  // the first output record that disagrees, 0 none
  bool largest;
  int bad_line;         // the report's first line out of shape, 0 none
  long long size;       // the output's bytes
};

constexpr long long kWhole = layout::kCompleteOutputBytes;
constexpr std::size_t kRecord = layout::kRecordBytes;

const PairCase kPairs[] = {
    {"kelvoran's own pair", [] { return sample_pair(); }, 0, true, 0, kWhole},
    {"special values", [] { return special_pair(); }, 0, true, 0, kWhole},
    {"output cut", [] { return Pair{sample_pair().output.substr(0, 50 * kRecord + 7), sample_pair().report}; },
     0, true, 0, 50 * kRecord + 7},
    {"another input's report", [] { return Pair{sample_pair().output, other_pair().report}; }, 7, true, 0, kWhole},
    {"a largest value one step up", [] { return Pair{extreme_moved(sample_pair().output, 40, true), sample_pair().report}; },
     40, true, 0, kWhole},
    {"a smallest value one step down", [] { return Pair{extreme_moved(sample_pair().output, 114, false), sample_pair().report}; },
     114, false, 0, kWhole},
    {"a value beyond the 4-byte range written as the largest finite one", [] {
       std::string o = special_pair().output;
       o.replace(3 * kRecord + 4 * 6000, 4, be_f32(std::numeric_limits<float>::max()));
       return Pair{o, special_pair().report}; },
     4, true, 0, kWhole},
    {"+0 after the -0 that is the largest", [] {
       std::string o = special_pair().output;
       o.replace(5 * kRecord + 4 * 30, 4, be_f32(0.0f));
       return Pair{o, special_pair().report}; },
     6, true, 0, kWhole},
    {"a value that is no extreme (not seen)",
     [] {
       std::string o = sample_pair().output;
       o[4 * 250 + 3] ^= 1;  // gz's value 251, one step
       return Pair{o, sample_pair().report};
     },
     0, true, 0, kWhole},
    {"report without its last line", [] {
       const std::string& r = sample_pair().report;
       return Pair{sample_pair().output, r.substr(0, oracle::end_of_lines(r, 398))}; },
     0, true, 399, kWhole},
    {"report with a line more", [] { return Pair{sample_pair().output, sample_pair().report + " gz\n"}; },
     0, true, 400, kWhole},
    {"report with a level's number changed", [] {
       std::string r = sample_pair().report;
       r[oracle::end_of_lines(r, 175) - 2] = '9';
       return Pair{sample_pair().output, r}; },
     0, true, 175, kWhole},
};

TEST(CheckWithoutInput, RealRunsAgreeAndChangedOnesNameTheirFirstLevel) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  for (const PairCase& c : kPairs) {
    const Pair p = c.pair();
    const check::NoInputFacts f = facts_of(p.output, p.report);
    EXPECT_EQ(f.disagreement.record, c.disagrees) << c.name;
    if (c.disagrees != 0) { EXPECT_EQ(f.disagreement.largest, c.largest) << c.name; }
    EXPECT_EQ(f.report_first_bad_line, c.bad_line) << c.name;
    EXPECT_EQ(f.output.size, c.size) << c.name;
  }
}

}  // namespace
