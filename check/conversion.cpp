/*
 * Judges a model file, and when given its output and report, in one pass. judge walks the input as
 * big-endian records and hands each level to the expected-report builder (built with the verifier)
 * or straight to the verifier. It then settles the framing order and compares the report text.
 * check_conversion and judge_input wrap descriptors in Input readers and reduce the Judgement to a
 * verdict through the shared rules input_converts, layout_differs and output_verifies.
 */
#include "conversion.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "describe.h"
#include "problems.h"

namespace check {
namespace {

Input input_on(int fd, const struct stat& st, std::int64_t budget) {
  const bool regular = S_ISREG(st.st_mode);
  // A size of -1 marks an input that is not a regular file, and budget bounds how much is read
  // from it.
  return Input(fd, regular, regular ? st.st_size : -1, budget);
}

int stat_of(int fd, struct stat& st) { return fstat(fd, &st) == 0 ? 0 : errno; }

}  // namespace

std::int64_t output_record_bytes() {
  const char* v = std::getenv("FORTRANOPT");
  const bool vaxio = v != nullptr && std::strstr(v, "vaxio") != nullptr;
  // For example, with vaxio in FORTRANOPT the record length counts words, so each output record is
  // four times kRecordBytes.
  return kRecordBytes * (vaxio ? 4 : 1);
}

int judge(Input& in, Input* output, Input* report, std::int64_t record_bytes, Judgement& j,
          bool count_kinds) {
  j = Judgement{};
  j.output.record_bytes = record_bytes;
  Block scratch(kLevelBytes);
  Verifier* verifier = nullptr;
  // The nothrow form of new turns an allocation failure into ENOMEM, and Owned frees the verifier
  // on every return.
  if (output != nullptr) verifier = new (std::nothrow) Verifier(*output, record_bytes);
  struct Owned {
    Verifier* v;
    ~Owned() { delete v; }
  } owned{verifier};
  ExpectedReport expected(verifier);
  // Every buffer is checked before the walk, so a failed allocation returns before any input is
  // read.
  if (scratch.p == nullptr || !in.allocated() || !expected.allocated() ||
      (output != nullptr && (verifier == nullptr || !verifier->allocated() || !output->allocated())) ||
      (report != nullptr && !report->allocated()))
    return ENOMEM;

  // With a report, levels go to the expected-report builder; without one they go to the verifier,
  // and the sink is null when neither is given.
  LevelSink* sink = report != nullptr ? static_cast<LevelSink*>(&expected) : verifier;
  walk(in, Order::big, static_cast<unsigned char*>(scratch.p), sink, j.big, count_kinds);
  if (verifier != nullptr) {
    verifier->finish();
    j.output = verifier->facts();
  }
  // Pages a mapped file lost were read as zeros: nothing can be judged.
  if (in.lost() || (output != nullptr && output->lost())) return EIO;
  in.fill_prefix();
  const unsigned char* prefix = nullptr;
  const std::size_t n = in.prefix(prefix);
  j.order = framing_order(prefix, n);
  // Without a report, or when kelvoran's outcome cannot be predicted, j.report keeps its defaults.
  if (report == nullptr || !j.big.kelvoran.known) return 0;
  if (const int e = expected.text(j.big.kelvoran); e != 0) return e;
  compare_report(*report, expected.bytes(), expected.size(), j.report);
  return 0;
}

bool layout_differs(const WalkResult& big, ByteOrder order) {
  const std::int64_t values = big.values_per_level;
  // A count of 0 values per level is not held against the layout.
  bool differs = order != ByteOrder::big || big.records != kInputRecords ||
                 big.end_place != EndPlace::none || (values > 0 && values != kPoints);
  for_each_problem(big, order, [&](const Problem&) { differs = true; });
  return differs;
}

void another_layout(const WalkResult& big, ByteOrder order, char* text, std::size_t size) {
  text[0] = '\0';
  if (!layout_differs(big, order)) return;
  const std::int64_t values = big.values_per_level;
  if (order != ByteOrder::big) {
    std::snprintf(text, size, "not big-endian sequential records");
  } else if (values > 0 && values != kPoints) {
    std::snprintf(text, size, "%lld values per level; kelvoran converts only the first %d of each",
                  static_cast<long long>(values), kPoints);
  } else if (big.records != kInputRecords) {
    std::snprintf(text, size, "%d records; kelvoran reads %d", big.records, kInputRecords);
  } else if (big.end_place != EndPlace::none) {
    char where[160];
    describe_end(big, where, sizeof where);
    std::snprintf(text, size, "the file ends %s", where);
  } else {
    bool first = true;
    for_each_problem(big, order, [&](const Problem& p) {
      // The problems are reported in order, and only the first one is written.
      if (first) std::snprintf(text, size, "record %d (%s): %s", p.record, p.holds, p.text);
      first = false;
    });
  }
}

int judge_input(int input_fd, bool& converts, char* layout, std::size_t size) {
  converts = false;
  layout[0] = '\0';
  struct stat st;
  if (const int e = stat_of(input_fd, st); e != 0) return e;
  Input in = input_on(input_fd, st, kCompleteInputBytes + kInputReadMargin);
  Judgement j;
  if (const int e = judge(in, nullptr, nullptr, output_record_bytes(), j, false); e != 0) return e;
  if (j.big.read_error != 0) return j.big.read_error;
  converts = input_converts(j);
  // A layout reason is sought only when kelvoran would end with status 0.
  if (j.big.kelvoran.known && j.big.kelvoran.status == 0) another_layout(j.big, j.order, layout, size);
  return 0;
}

bool input_converts(const Judgement& j) {
  const Prediction& k = j.big.kelvoran;
  return k.known && k.status == 0 && !layout_differs(j.big, j.order);
}

bool output_verifies(const Prediction& k, const OutputFacts& o) {
  // The size must be exactly kOutputRecords whole records, so one extra byte fails even when every
  // record matched.
  return k.known && k.status == 0 && k.output_records == kOutputRecords && o.read_error == 0 &&
         !o.stalled && o.matching == kOutputRecords && o.differs == 0 && !o.size_at_least &&
         o.size == kOutputRecords * o.record_bytes;
}

int check_conversion(int input_fd, int output_fd, int report_fd, ConversionVerdict& verdict,
                     int wait_seconds) {
  verdict = ConversionVerdict{};
  const bool has_output = output_fd >= 0;
  const bool has_report = report_fd >= 0;
  struct stat in_st, out_st, report_st;
  int e = stat_of(input_fd, in_st);
  if (e == 0 && has_output) e = stat_of(output_fd, out_st);
  if (e == 0 && has_report) e = stat_of(report_fd, report_st);
  if (e != 0) return verdict.error = e;

  const std::int64_t record_bytes = output_record_bytes();
  Input in = input_on(input_fd, in_st, kCompleteInputBytes + kInputReadMargin);
  // A budget of one byte past the expected size is enough to show that an output is longer.
  Input out = has_output ? input_on(output_fd, out_st, kOutputRecords * record_bytes + 1)
                         : Input(nullptr, 0);
  Input report = has_report ? input_on(report_fd, report_st, kReportReadBudget) : Input(nullptr, 0);
  const int stall_ms = wait_seconds * 1000;
  in.set_stall_limit(stall_ms);
  out.set_stall_limit(stall_ms);
  report.set_stall_limit(stall_ms);

  Judgement j;
  // The verdict says nothing of value kinds: they are not counted.
  e = judge(in, has_output ? &out : nullptr, has_report ? &report : nullptr, record_bytes, j, false);
  // A stall on any reader becomes ETIMEDOUT; otherwise the output's read error outranks the
  // report's.
  if (e == 0 && (j.big.stalled || j.output.stalled || j.report.stalled)) e = ETIMEDOUT;
  if (e == 0) e = j.output.read_error != 0 ? j.output.read_error : j.report.read_error;
  if (e != 0) return verdict.error = e;

  verdict.input_converts = input_converts(j);
  verdict.output_verifies = has_output && output_verifies(j.big.kelvoran, j.output);
  verdict.report_verifies = j.report.compared && j.report.verifies;
  verdict.report_first_difference_line =
      verdict.report_verifies ? 0 : j.report.first_difference_line;
  verdict.output_first_difference_record = j.output.differs;
  // For example, 50 100 bytes with 400-byte records give 125 whole records and a partial one.
  verdict.output_whole_records = j.output.size / j.output.record_bytes;
  verdict.output_partial_record = j.output.size % j.output.record_bytes != 0;
  if (j.big.kelvoran.known && j.big.kelvoran.status == 0)
    another_layout(j.big, j.order, verdict.another_layout, sizeof verdict.another_layout);
  return 0;
}

}  // namespace check
