// The check's report for scripts: one JSON object whose members say which
// part each fact belongs to: the input, kelvoran's run, the output, the
// report, and the one verdict over all of them. It prints the findings as
// decided, with the keys of the one table.
#include <cstdio>
#include <cstring>

#include "describe.h"
#include "findings.h"
#include "json_keys.h"
#include "json_text.h"
#include "problems.h"

namespace check {
namespace {

// Writes members and elements with the commas between them.
class Writer {
 public:
  // After an opening bracket the first member or element needs no comma.
  void begin(char c) {
    std::putchar(c);
    first_ = true;
  }
  // After a closing bracket the next sibling does need one.
  void end(char c) {
    std::putchar(c);
    first_ = false;
  }
  // Writes the comma that separates members unless this one is first in its object.
  void key(Key k) {
    std::printf(first_ ? "\"%s\":" : ",\"%s\":", key_name(k));
    first_ = false;
  }
  // For array elements and for members whose key is printed directly, not through key().
  void item() {
    if (!first_) std::putchar(',');
    first_ = false;
  }
  void object(Key k) {
    key(k);
    begin('{');
  }
  void null(Key k) {
    key(k);
    std::fputs("null", stdout);
  }
  void number(Key k, long long v) {
    key(k);
    std::printf("%lld", v);
  }
  // A number, or null when there is none.
  void number(Key k, bool present, long long v) {
    if (present)
      number(k, v);
    else
      null(k);
  }
  void boolean(Key k, bool v) {
    key(k);
    std::fputs(v ? "true" : "false", stdout);
  }
  // The bytes go through json_string, which quotes and escapes them.
  void bytes(const unsigned char* p, std::size_t n) { json_string(stdout, p, n); }
  void string(const char* s) { bytes(reinterpret_cast<const unsigned char*>(s), std::strlen(s)); }
  void string(Key k, const char* s) {
    key(k);
    if (s != nullptr)
      string(s);
    else
      std::fputs("null", stdout);
  }
  // A zero error number writes null; any other writes the host's text for it.
  void error(Key k, int e) { string(k, e != 0 ? std::strerror(e) : nullptr); }

 private:
  bool first_ = true;
};

// Unknown::none falls to nullptr, which string() writes as null.
const char* unknown_name(Unknown u) {
  switch (u) {
    case Unknown::fifo_without_writer: return "fifo_without_writer";
    case Unknown::read_budget: return "read_budget";
    case Unknown::file_system: return "file_system";
    case Unknown::name_changed: return "name_changed";
    default: return nullptr;
  }
}

// The header is null only when neither its text nor its integers were read; otherwise the missing
// part alone is null.
void print_header(Writer& j, const Findings& f) {
  if (!f.have_text && !f.have_integers) {
    j.null(Key::header);
    return;
  }
  j.object(Key::header);
  j.key(Key::text);
  // All 32 bytes are written, nothing trimmed.
  if (f.have_text)
    j.bytes(f.text, sizeof f.text);
  else
    std::fputs("null", stdout);
  if (f.have_integers) {
    j.key(Key::integers);
    std::printf("[%d,%d,%d,%d]", f.integers[0], f.integers[1], f.integers[2], f.integers[3]);
  } else {
    j.null(Key::integers);
  }
  j.end('}');
}

void print_problems(Writer& j, const Findings& f) {
  j.key(Key::problems);
  j.begin('[');
  // Each problem of the big-endian walk becomes one object in the array.
  for_each_problem(f.big, f.order, [&](const Problem& p) {
    j.item();
    j.begin('{');
    j.number(Key::record, p.record);
    j.string(Key::holds, p.holds);
    j.string(Key::problem, p.text);
    j.end('}');
  });
  j.end(']');
}

void print_end_of_file(Writer& j, const Findings& f) {
  if (!f.in.end_known) {
    j.null(Key::end_of_file);
    return;
  }
  char where[160];
  describe_end(f.big, where, sizeof where);
  j.object(Key::end_of_file);
  j.number(Key::byte, f.big.end_offset);
  j.number(Key::record, f.big.end_record);
  j.string(Key::where, where);
  j.end('}');
}

void print_fields(Writer& j, const Findings& f) {
  if (!f.in.values_counted) {
    j.null(Key::fields);
    return;
  }
  j.key(Key::fields);
  j.begin('{');
  for (int k = 0; k < kFields; ++k) {
    const FieldCounts& c = f.big.fields[k];
    j.item();
    // The field names are written as keys directly, since they are not among the table's keys.
    std::printf("\"%s\":", kFieldNames[k]);
    j.begin('{');
    j.number(Key::nan, c.nan);
    j.number(Key::infinite, c.infinite);
    j.number(Key::beyond_range, c.beyond);
    j.end('}');
  }
  j.end('}');
}

// Without an input the whole member is null.
void print_input(Writer& j, const Findings& f) {
  if (f.no_input) {
    j.null(Key::input);
    return;
  }
  const WalkResult* framed = f.in.framed;
  j.object(Key::input);
  j.string(Key::file, f.infile);
  j.string(Key::opened, f.opened);
  j.boolean(Key::exists, f.exists);
  j.string(Key::byte_order, order_name(f.order));
  j.number(Key::records, framed != nullptr, framed != nullptr ? framed->records : 0);
  // A count of 0, records that do not agree, is written as null.
  j.number(Key::values_per_level, f.in.values_per_level > 0, f.in.values_per_level);
  print_header(j, f);
  print_problems(j, f);
  print_end_of_file(j, f);
  // Taken from the big-endian walk whatever the byte order.
  j.number(Key::after_record_121, f.big.after_last);
  print_fields(j, f);
  j.end('}');
}

// Status and output records are null when the run could not be predicted; error and line are null
// as well unless the run ends with an error.
void print_kelvoran(Writer& j, const Findings& f) {
  const Prediction& k = f.kelvoran;
  if (f.no_input) {
    j.null(Key::kelvoran);
    return;
  }
  j.object(Key::kelvoran);
  j.number(Key::status, k.known, k.status);
  j.number(Key::error, k.known && k.error != 0, k.error);
  j.number(Key::line, k.known && k.error != 0, k.line);
  j.number(Key::output_records, k.known, k.output_records);
  j.end('}');
  // cannot_tell sits beside the kelvoran object, not inside it, and is null whenever the run is
  // known.
  j.string(Key::cannot_tell, k.known ? nullptr : unknown_name(f.unknown));
}

void print_real4(Writer& j, float x) {
  char text[32];
  describe_real4(x, text, sizeof text);
  j.string(text);
}

// Record 0 means no level disagrees.
void print_disagreement(Writer& j, const Disagreement& d) {
  if (d.record == 0) {
    j.null(Key::first_disagreement);
    return;
  }
  const Level l = output_level(d.record);
  j.object(Key::first_disagreement);
  j.number(Key::record, d.record);
  j.string(Key::field, kFieldNames[l.field]);
  j.number(Key::level, l.level);
  j.string(Key::extreme, d.largest ? "max" : "min");
  j.key(Key::found);
  print_real4(j, d.found);
  j.key(Key::printed);
  // The printed text is written at its full stored size, nothing trimmed.
  j.bytes(reinterpret_cast<const unsigned char*>(d.text), sizeof d.text);
  // The range a value could take, or null when there is none.
  if (d.allowed.any) {
    j.key(Key::allowed);
    j.begin('[');
    j.item();
    print_real4(j, d.allowed.lo);
    j.item();
    print_real4(j, d.allowed.hi);
    j.end(']');
  } else {
    j.null(Key::allowed);
  }
  j.end('}');
}

void print_first_difference(Writer& j, const OutputFinding& o) {
  if (o.first_difference == 0) {
    j.null(Key::first_difference);
    return;
  }
  const Level l = output_level(o.first_difference);
  j.object(Key::first_difference);
  j.number(Key::record, o.first_difference);
  j.string(Key::field, kFieldNames[l.field]);
  j.number(Key::level, l.level);
  // Value 0, a difference in the zero padding, is written as null.
  j.number(Key::value, o.first_difference_value > 0, o.first_difference_value);
  j.end('}');
}

// Without an OUTFILE the member is left out, not written as null.
void print_output(Writer& j, const Findings& f) {
  if (f.outfile == nullptr) return;
  const OutputFinding& o = f.out;
  j.object(Key::output);
  j.string(Key::file, f.outfile);
  j.number(Key::record_bytes, f.output.record_bytes);
  j.error(Key::error, o.error);
  j.number(Key::bytes, o.compared, o.bytes);
  j.number(Key::whole_records, o.compared, o.whole_records);
  j.number(Key::first_missing, o.first_missing != 0, o.first_missing);
  print_first_difference(j, o);
  // Only the check without an input has a disagreement to show.
  if (f.no_input) print_disagreement(j, o.disagreement);
  j.boolean(Key::verifies, o.verifies);
  j.end('}');
}

// Left out, like the output, when no REPORT was given.
void print_report(Writer& j, const Findings& f) {
  if (f.report == nullptr) return;
  const ReportFinding& r = f.rep;
  j.object(Key::report);
  j.string(Key::file, f.report);
  j.error(Key::error, r.error);
  j.boolean(Key::verifies, r.verifies);
  j.number(Key::first_difference_line, r.first_difference_line != 0, r.first_difference_line);
  j.end('}');
}

}  // namespace

// The members come in a fixed order, verdict and status last, and one newline ends the object.
void print_json(const Findings& f) {
  Writer j;
  j.begin('{');
  print_input(j, f);
  print_kelvoran(j, f);
  print_output(j, f);
  print_report(j, f);
  j.string(Key::verdict, verdict_name(f.verdict));
  j.number(Key::status, f.status);
  j.end('}');
  std::putchar('\n');
}

}  // namespace check
