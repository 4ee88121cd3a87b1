// Every fact the check reports, decided once from what it read: the plain
// report and the JSON both print these findings, so they cannot disagree.
#include "findings.h"
#include "problems.h"

namespace check {
namespace {

// The framing shown comes from one of the two walks, and the values per level are taken from it
// only when positive, so 0 still means the records disagree.
void decide_input(Findings& f) {
  InputFinding& d = f.in;
  if (input_read(f))
    d.framed = f.order != ByteOrder::little ? &f.big : f.little_walked ? &f.little : nullptr;
  if (d.framed != nullptr && d.framed->values_per_level > 0)
    d.values_per_level = d.framed->values_per_level;
  // Only the big-endian walk places the end, so a file known to be little-endian has no end shown.
  d.end_known = f.big.end_place != EndPlace::none && f.order != ByteOrder::little;
  // Unknown order counts nothing: the special values are counted only where the file is known to
  // be big-endian.
  d.values_counted = f.order == ByteOrder::big;
}

// Of a compared output: its first record that differs, else the first one
// missing, else the bytes beyond the last record expected.
void decide_output_size(OutputFinding& d, const OutputFacts& o, int expected) {
  // n must not be 0, since it divides the size. With n = 100 and expected = 5: size 340 gives 3
  // whole records, so record 4 is the first missing, with 40 bytes of it there; size 560 gives 60
  // bytes after.
  const std::int64_t n = o.record_bytes;
  d.bytes = o.size;
  d.bytes_at_least = o.size_at_least;
  d.whole_records = o.size / n;
  d.expected = expected;
  // The sizes are still filled in, but a record that differs or a level that disagrees hides any
  // missing records and extra bytes.
  if (d.first_difference != 0 || d.disagreement.record != 0) return;
  if (d.whole_records < expected) {
    d.first_missing = static_cast<int>(d.whole_records) + 1;
    d.part_of_missing = o.size % n != 0;
  } else if (o.size > expected * n || o.size_at_least) {
    d.bytes_after = o.size - expected * n;
  }
}

void decide_output(Findings& f) {
  OutputFinding& d = f.out;
  const OutputFacts& o = f.no_input ? f.without_input.output : f.output;
  d.opened = f.output_open_error == 0;
  // An open failure wins over a read error, which counts only once the file was opened.
  d.error = d.opened ? o.read_error : f.output_open_error;
  if (f.no_input) {
    d.compared = d.opened;
    d.disagreement = f.without_input.disagreement;
    if (d.compared) decide_output_size(d, o, kOutputRecords);
    // Needs f.rep.verifies, so the report must be decided before the output.
    d.verifies = d.compared && d.error == 0 && f.rep.verifies && d.disagreement.record == 0 &&
                 d.first_missing == 0 && d.bytes_after == 0;
    return;
  }
  const int expected = f.kelvoran.output_records;
  d.compared = f.output_compared;
  d.verifies = d.opened && output_verifies(f.kelvoran, o);
  if (!d.compared) return;
  // A differing record past those kelvoran writes is no first difference; the size step counts it
  // among the bytes after.
  if (o.differs != 0 && o.differs <= expected) {
    d.first_difference = o.differs;
    d.first_difference_value = o.differs_value;
  }
  decide_output_size(d, o, expected);
  // A run writing fewer than kOutputRecords whose records are all there, equal and followed by
  // nothing notes that count, e.g. 40 written of the full set.
  if (d.first_difference == 0 && d.first_missing == 0 && d.bytes_after == 0 &&
      expected < kOutputRecords)
    d.written_before_failure = expected;
}

void decide_report(Findings& f) {
  ReportFinding& d = f.rep;
  d.opened = f.report_open_error == 0;
  if (f.no_input) {
    const NoInputFacts& n = f.without_input;
    d.error = d.opened ? n.report_read_error : f.report_open_error;
    d.compared = n.report_read && d.error == 0;
    d.first_difference_line = d.compared ? n.report_first_bad_line : 0;
  } else {
    const ReportFacts& r = f.report_facts;
    d.error = d.opened ? r.read_error : f.report_open_error;
    d.compared = r.compared;
    // A line number is kept only for a compared report that does not verify.
    d.first_difference_line = r.compared && !r.verifies ? r.first_difference_line : 0;
  }
  d.verifies = d.compared && d.first_difference_line == 0;
}

// Checks run in order of precedence: unknown, failing run, output, report, then the layout.
Verdict verdict_of(const Findings& f) {
  if (f.no_input) {
    const OutputFinding& o = f.out;
    // Without an input, an output that cannot be read or is short or long is reported ahead of the
    // report.
    if (!o.compared || o.error != 0 || o.first_missing != 0 || o.bytes_after != 0)
      return Verdict::output_differs;
    if (!f.rep.verifies) return Verdict::report_differs;
    return o.verifies ? Verdict::ok : Verdict::output_differs;
  }
  if (!f.kelvoran.known) return Verdict::unknown;
  if (f.kelvoran.status != 0) return Verdict::fails;
  if (f.outfile != nullptr && !f.out.verifies) return Verdict::output_differs;
  if (f.report != nullptr && !f.rep.verifies) return Verdict::report_differs;
  return layout_differs(f.big, f.order) ? Verdict::mismatch : Verdict::ok;
}

}  // namespace

bool input_read(const Findings& f) {
  return !f.no_input && f.exists && f.open_error == 0 &&
         f.unknown != Unknown::fifo_without_writer;
}

// Report before output, because the output's no-input verdict reads the report's; the verdict goes
// last.
void decide(Findings& f) {
  decide_input(f);
  decide_report(f);
  decide_output(f);
  f.verdict = verdict_of(f);
  // ok gives 0, mismatch 2, every other verdict 1.
  f.status = f.verdict == Verdict::ok ? 0 : f.verdict == Verdict::mismatch ? 2 : 1;
}

}  // namespace check
