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
  // Where the output first departs from the conversion, when it does not
  // verify: the first record that differs (0 none); else the whole records
  // it holds (fewer than kelvoran writes: it ends early; more: it is longer).
  int output_first_difference_record = 0;
  std::int64_t output_whole_records = 0;
  bool output_partial_record = false;  // part of a record after the whole ones
  // Why kelvoran would read the input as another layout than it expects,
  // as kelvoran-check says it; empty when it does not.
  char another_layout[192] = {};
  int error = 0;  // a host error number when the check itself could not read a file; 0 otherwise
};

inline constexpr int kDefaultWaitSeconds = 10;

// Reads the input once (regular file or pipe) and compares the output and the
// report with what kelvoran makes of it; an output or report descriptor of
// -1 stands for one that is missing, which does not verify. It only reads the three descriptors
// it is given; it never opens, writes, creates or closes anything. A pipe
// that gives no byte for `wait_seconds` ends the check with ETIMEDOUT.
// Returns 0 when it could judge (verdict filled), or a host error number.
// Several threads may check at once: the record layer's print statements,
// which make the expected report in memory, run one thread at a time.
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

// The pass: `output` and `report` may be null; count_kinds as walk takes
// it. Returns 0, or ENOMEM.
int judge(Input& in, Input* output, Input* report, std::int64_t record_bytes, Judgement& j,
          bool count_kinds = true);

// Whether kelvoran converts the input with status 0 as the layout it expects.
bool input_converts(const Judgement& j);
// The first reason kelvoran reads a walked input as another layout than
// the one it expects ("12000 values per level; ..."), or "" when it does
// not. Writes at most size bytes, NUL included.
void another_layout(const WalkResult& big, ByteOrder order, char* text, std::size_t size);

// Judges an input alone, as kelvoran-batch does before it converts: sets
// `converts` (status 0 as the layout kelvoran expects) and fills
// `layout` as another_layout does. Returns 0 or a host error number.
int judge_input(int input_fd, bool& converts, char* layout, std::size_t size);
// Whether every output record was compared and matched, and nothing more.
bool output_verifies(const Prediction& k, const OutputFacts& o);

}  // namespace check
