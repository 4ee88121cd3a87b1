// Whether a finished conversion is what kelvoran makes of its input: the
// input judged as kelvoran reads it, the output compared record by record
// and the report byte by byte with what the converter's own code makes of
// the same input. kelvoran-check and kelvoran-batch both judge with this.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "expected_report.h"
#include "framing.h"
#include "input.h"
#include "verify.h"
#include "walk.h"

namespace check {

// What a finished conversion left, judged against its input.
struct ConversionVerdict {
  bool input_converts = false;   // kelvoran converts the input with status 0, as the intended layout
  bool output_verifies = false;  // every one of the output records was compared and matched, and nothing more
  bool report_verifies = false;  // report is byte for byte what kelvoran prints on standard output for the input
  int report_first_difference_line = 0;  // 1-based; 0 when the report verifies
  int error = 0;  // a host error number when the check itself could not read a file; 0 otherwise
};

inline constexpr int kDefaultWaitSeconds = 10;

// Reads the input once (regular file or pipe) and compares the output and the
// report with what kelvoran makes of it. It only reads the three descriptors
// it is given; it never opens, writes, creates or closes anything. A pipe
// that gives no byte for `wait_seconds` ends the check with ETIMEDOUT.
// Returns 0 when it could judge (verdict filled), or a host error number.
// It runs the record layer's print statements (into memory), so calls must
// not overlap in two threads of one process.
int check_conversion(int input_fd, int output_fd, int report_fd, ConversionVerdict& verdict,
                     int wait_seconds = kDefaultWaitSeconds);

// An input that cannot be positioned is read for no more than a complete
// file and this margin, which leaves room for levels of finer grids.
inline constexpr std::int64_t kInputReadMargin = std::int64_t{64} << 20;

// A report is read for no more than this; kelvoran's is some 30 000 bytes.
inline constexpr std::int64_t kReportReadBudget = std::int64_t{1} << 20;

// Owns one block of memory from malloc, so every way out frees it.
struct Block {
  void* p;
  explicit Block(std::size_t n) : p(std::malloc(n)) {}
  ~Block() { std::free(p); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
};

// Bytes of one output record as kelvoran opens the output in this
// environment: FORTRANOPT with vaxio counts its record length in words.
std::int64_t output_record_bytes();

// What one pass over an input found, with the output and the report, when
// given, compared along the way.
struct Judgement {
  WalkResult big;
  ByteOrder order = ByteOrder::unknown;
  OutputFacts output;
  ReportFacts report;
};

// The pass: `output` and `report` may be null. Returns 0, or ENOMEM.
int judge(Input& in, Input* output, Input* report, std::int64_t record_bytes, Judgement& j);

// Whether kelvoran converts the input with status 0 as the layout it expects.
bool input_converts(const Judgement& j);
// Whether every output record was compared and matched, and nothing more.
bool output_verifies(const Prediction& k, const OutputFacts& o);

}  // namespace check
