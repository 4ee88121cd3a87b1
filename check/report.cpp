// The check's plain report for people, and the descriptions of records
// that it shares with the JSON report.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "describe.h"
#include "fio.h"
#include "findings.h"
#include "problems.h"

namespace check {

// Maps each verdict to the name printed on the last line of print_text; any value outside the five
// named cases prints as "unknown" rather than an empty or null name.
const char* verdict_name(Verdict v) {
  switch (v) {
    case Verdict::ok: return "ok";
    case Verdict::mismatch: return "mismatch";
    case Verdict::fails: return "fails";
    case Verdict::output_differs: return "output_differs";
    case Verdict::report_differs: return "report_differs";
    default: return "unknown";
  }
}

// The converter's own message table, as its reports print it.
const char* error_text(int error) { return __fio_errmsg(error); }

// ---- plain lines ----

namespace {

// print_framing_text prints at most this many record problems; every problem past it only adds to
// one closing "... and N more" count.
constexpr int kMostProblems = 20;

// Prints printable ASCII as it is, and every other byte, plus backslash and double quote, as \xHH
// with two upper-case hex digits. The text therefore stays on one line and cannot close the quotes
// printed around it. For example, a line feed prints as \x0A and a quote as \x22.
void print_bytes(const unsigned char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] >= 0x20 && p[i] < 0x7F && p[i] != '\\' && p[i] != '"')
      std::putchar(p[i]);
    else
      std::printf("\\x%02X", p[i]);
  }
}

// Prints one line: the record, which extreme, the value found, the report's text, and what that
// text allows. allowed.any is tested first, because a text that no 8-byte value prints as leaves
// lo and hi at their defaults. nan is tested before lo and hi are compared for the same reason.
void print_disagreement_text(const Disagreement& d) {
  char what[32], found[32], lo[32], hi[32];
  describe_output(d.record, what, sizeof what);
  describe_real4(d.found, found, sizeof found);
  const char* which = d.largest ? "largest" : "smallest";
  std::printf("output: record %d (%s): its %s value, %s, is not what the report's \"", d.record,
              what, which, found);
  print_bytes(reinterpret_cast<const unsigned char*>(d.text), sizeof d.text);
  if (!d.allowed.any) {
    std::printf("\" converts to: no 8-byte value prints so\n");
    return;
  }
  describe_real4(d.allowed.lo, lo, sizeof lo);
  describe_real4(d.allowed.hi, hi, sizeof hi);
  // lo and hi are compared by their printed descriptions, not as floats. Two bounds that describe
  // alike are shown as a single value.
  if (d.allowed.nan)
    std::printf("\" converts to (a quiet NaN)\n");
  else if (std::strcmp(lo, hi) == 0)
    std::printf("\" converts to (%s)\n", lo);
  else
    std::printf("\" converts to (%s to %s)\n", lo, hi);
}

// Prints nothing when no output name was given. An open failure or an uncompared output ends with
// one line. After the header line, the read error and the disagreement print independently. Then
// at most one line of the else-if chain prints, in priority order. In no-input mode, "against"
// names the report, because there is no conversion to compare with.
void print_output_text(const Findings& f) {
  if (f.outfile == nullptr) return;
  const OutputFinding& o = f.out;
  if (!o.opened) {
    std::printf("output: %s: %s\n", f.outfile, std::strerror(o.error));
    return;
  }
  if (!o.compared) {
    std::printf("output: %s: not compared, as the check could not read the input as kelvoran "
                "would\n", f.outfile);
    return;
  }
  const std::int64_t n = f.output.record_bytes;
  const char* against = f.no_input ? "the report" : "the conversion";
  char what[32];
  std::printf("output: %s, records of %lld bytes%s\n", f.outfile, static_cast<long long>(n),
              f.vaxio ? " (FORTRANOPT has vaxio)" : "");
  if (o.error != 0) std::printf("output: reading it failed: %s\n", std::strerror(o.error));
  if (o.disagreement.record != 0) print_disagreement_text(o.disagreement);
  if (o.first_difference != 0) {
    describe_output(o.first_difference, what, sizeof what);
    // A positive value index locates the first differing value. 0 means every value matched and
    // only the zero padding differs.
    if (o.first_difference_value > 0)
      std::printf("output: record %d (%s) differs from the conversion at value %d\n",
                  o.first_difference, what, o.first_difference_value);
    else
      std::printf("output: record %d (%s) differs from the conversion in its zero padding\n",
                  o.first_difference, what);
  } else if (o.first_missing != 0) {
    describe_output(o.first_missing, what, sizeof what);
    std::printf("output: incomplete: %lld whole records, %s %s; the first missing is record %d "
                "(%s)%s\n",
                static_cast<long long>(o.whole_records), f.no_input ? "agreeing with" : "equal to",
                against, o.first_missing, what, o.part_of_missing ? ", of which part is there" : "");
  } else if (o.bytes_after != 0 || o.bytes_at_least) {
    // When bytes_at_least is set, the count is a lower bound, and "at least" is printed before it.
    std::printf("output: longer than what kelvoran writes: %s%lld bytes after record %d\n",
                o.bytes_at_least ? "at least " : "", static_cast<long long>(o.bytes_after),
                o.expected);
  } else if (o.written_before_failure != 0) {
    std::printf("output: holds the %d records kelvoran writes before it fails; the conversion "
                "is incomplete\n", o.written_before_failure);
  } else if (o.verifies && f.no_input) {
    std::printf("output: verifies against the report: all %d records, each level's largest and "
                "smallest value as the report prints them\n", kOutputRecords);
  } else if (o.verifies) {
    std::printf("output: verifies: all %d records equal the conversion\n", kOutputRecords);
  } else if (f.no_input && o.disagreement.record == 0 && o.error == 0) {
    std::printf("output: %lld whole records, as kelvoran writes; not compared with the report, "
                "which is not a whole report\n", static_cast<long long>(o.whole_records));
  }
}

// Called only when the prediction is not known. The default branch covers any remaining reason,
// such as read_budget, which run.cpp sets when the input stopped without stalling. The byte count
// shown is where reading stopped.
void print_unknown_text(const Findings& f) {
  switch (f.unknown) {
    case Unknown::fifo_without_writer:
      std::printf("kelvoran: cannot tell: no process writes to this FIFO; kelvoran would wait "
                  "for one\n");
      break;
    case Unknown::file_system:
      std::printf("kelvoran: cannot tell: the file does not exist, and whether kelvoran can "
                  "create it on this kind of file system is not known to the check\n");
      break;
    case Unknown::name_changed:
      std::printf("kelvoran: cannot tell: the name appeared while the check looked at it\n");
      break;
    default:
      std::printf("kelvoran: cannot tell: the check stopped reading after %lld bytes of an "
                  "input that cannot be positioned; what kelvoran does depends on bytes beyond\n",
                  static_cast<long long>(f.big.end_offset));
  }
}

// Prints one line, tested in this order: open error, read error, not compared, then verification.
// In no-input mode "verifies" only means the report has a whole report's shape, and
// first_difference_line is the first line out of that shape.
void print_report_text(const Findings& f) {
  if (f.report == nullptr) return;
  const ReportFinding& r = f.rep;
  if (!r.opened)
    std::printf("report: %s: %s\n", f.report, std::strerror(r.error));
  else if (r.error != 0)
    std::printf("report: %s: reading it failed: %s\n", f.report, std::strerror(r.error));
  else if (!r.compared)
    std::printf("report: %s: not compared, as the check could not read the input as kelvoran "
                "would\n", f.report);
  else if (r.verifies && f.no_input)
    std::printf("report: %s: a whole report of %d lines, as kelvoran prints one\n", f.report,
                kReportLines);
  else if (r.verifies)
    std::printf("report: %s: verifies: it is what kelvoran prints for the input\n", f.report);
  else if (f.no_input)
    std::printf("report: %s: not a whole report: line %d is not as kelvoran prints it\n",
                f.report, r.first_difference_line);
  else
    std::printf("report: %s: line %d differs from what kelvoran prints for the input\n",
                f.report, r.first_difference_line);
}

// Status 0 means conversion; any other status prints the error with the converter's own message
// text. When the failing line is kOpenInputLine, no record is named, because the failure happened
// at OPEN.
void print_prediction_text(const Findings& f) {
  const Prediction& k = f.kelvoran;
  if (!k.known) {
    print_unknown_text(f);
    return;
  }
  if (k.status == 0) {
    std::printf("kelvoran: converts it: status 0, %d whole output records\n", k.output_records);
    return;
  }
  char holds[32];
  describe_input(k.record, holds, sizeof holds);
  std::printf("kelvoran: fails with error %d (%s) ", k.error, error_text(k.error));
  if (k.line == kOpenInputLine)
    std::printf("opening the input");
  else
    std::printf("at record %d (%s)", k.record, holds);
  std::printf(", line number %d, status 1; it leaves %d whole output records\n", k.line,
              k.output_records);
}

// Prints the byte order, then, when a framing was found, the record counts and any per-level value
// count other than kPoints. Then come the record problems, capped at kMostProblems, the end of
// file and any trailing bytes. An unknown order with no records and an end offset of 0 is the
// empty file. for_each_problem emits nothing for little-endian input.
void print_framing_text(const Findings& f) {
  const WalkResult& w = f.big;
  switch (f.order) {
    case ByteOrder::big:
      std::printf("byte order: big-endian, as kelvoran reads\n");
      break;
    case ByteOrder::little:
      std::printf("byte order: little-endian; kelvoran reads big-endian files only\n");
      break;
    default:
      if (w.records == 0 && w.end_offset == 0)
        std::printf("byte order: unknown: the file is empty\n");
      else
        std::printf("byte order: unknown: no consistent framing; this is not a sequential "
                    "unformatted file\n");
  }
  const WalkResult* framed = f.in.framed;
  if (framed != nullptr) {
    std::printf("records: %d", framed->records);
    if (framed->records == kInputRecords) std::printf(", as many as kelvoran reads");
    std::printf(" (kelvoran reads %d: %lld and %lld bytes, then %d of %lld)\n", kInputRecords,
                static_cast<long long>(kHeaderTextBytes), static_cast<long long>(kHeaderValueBytes),
                kFieldLevels, static_cast<long long>(kLevelBytes));
    const std::int64_t values = f.in.values_per_level;
    // Only a count above kPoints together with status 0 adds "while reporting success". kelvoran
    // then drops the extra values yet still ends with status 0.
    if (values > 0 && values != kPoints)
      std::printf("levels: %lld values per level; kelvoran converts only the first %d of "
                  "each%s\n",
                  static_cast<long long>(values), kPoints,
                  values > kPoints && f.kelvoran.status == 0 ? " while reporting success" : "");
  }
  int shown = 0, more = 0;
  for_each_problem(f.big, f.order, [&](const Problem& p) {
    if (shown == kMostProblems) {
      ++more;
      return;
    }
    ++shown;
    std::printf("record %d (%s): %s\n", p.record, p.holds, p.text);
  });
  if (more > 0) std::printf("... and %d more problems with records\n", more);
  if (f.in.end_known) {
    char where[160];
    describe_end(w, where, sizeof where);
    std::printf("end of file: at byte %lld, %s\n", static_cast<long long>(w.end_offset), where);
  }
  // These bytes follow the last record kelvoran reads; with after_last_at_least set, the count is
  // a lower bound.
  if (w.after_last > 0)
    std::printf("after record 121: %s%lld bytes, which kelvoran does not read (harmless)\n",
                w.after_last_at_least ? "at least " : "", static_cast<long long>(w.after_last));
}

// Prints one line for each field that has any NaN, infinity or value beyond the 4-byte range. When
// no field has any, a single all-clear line is printed instead.
void print_values_text(const Findings& f) {
  if (!f.in.values_counted) return;
  bool any = false;
  for (int k = 0; k < kFields; ++k) {
    const FieldCounts& c = f.big.fields[k];
    if (c.nan == 0 && c.infinite == 0 && c.beyond == 0) continue;
    any = true;
    std::printf("values of %s: %lld NaN, %lld infinite, %lld beyond the 4-byte range "
                "(they become infinities)\n",
                kFieldNames[k], static_cast<long long>(c.nan), static_cast<long long>(c.infinite),
                static_cast<long long>(c.beyond));
  }
  if (!any) std::printf("values: no NaN, no infinity, none beyond the 4-byte range\n");
}

}  // namespace

// In no-input mode only the output, the report and the verdict are printed, since there is no
// input to describe or predict. Otherwise the file lines come first, framing and values only when
// the input was read, and the verdict is always the last line.
void print_text(const Findings& f) {
  if (f.no_input) {
    print_output_text(f);
    print_report_text(f);
    std::printf("verdict: %s\n", verdict_name(f.verdict));
    return;
  }
  std::printf("file: %s\n", f.infile);
  if (f.name_differs)
    std::printf("name: kelvoran drops the blanks around a name, so it opens \"%s\"\n", f.opened);
  // created is tested before plain nonexistence because predict_missing sets it only for a name
  // kelvoran would create empty.
  if (!f.exists && f.created)
    std::printf("file: does not exist; kelvoran would create it empty and fail reading it\n");
  else if (!f.exists)
    std::printf("file: does not exist\n");
  else if (f.open_error != 0)
    std::printf("file: cannot be opened: %s\n", std::strerror(f.open_error));
  else if (input_read(f))
    print_framing_text(f);
  // The header text and integers print whenever they were found in the prefix, even when the
  // framing lines above were skipped.
  if (f.have_text) {
    std::printf("header text: \"");
    print_bytes(f.text, sizeof f.text);
    std::printf("\"\n");
  }
  if (f.have_integers)
    std::printf("header integers: %d %d %d %d\n", f.integers[0], f.integers[1], f.integers[2],
                f.integers[3]);
  if (input_read(f)) print_values_text(f);
  print_prediction_text(f);
  print_output_text(f);
  print_report_text(f);
  std::printf("verdict: %s\n", verdict_name(f.verdict));
}

}  // namespace check
