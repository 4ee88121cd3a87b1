// The check's report for scripts: one JSON object whose members say which
// part each fact belongs to: the input, kelvoran's run, the output, the
// report, and the one verdict over all of them.
#include <cstdio>
#include <cstring>

#include "describe.h"
#include "findings.h"
#include "json_text.h"
#include "problems.h"

namespace check {
namespace {

void string(const unsigned char* p, std::size_t n) { json_string(stdout, p, n); }

void string(const char* s) {
  string(reinterpret_cast<const unsigned char*>(s), std::strlen(s));
}

void number_or_null(bool present, long long v) {
  if (present)
    std::printf("%lld", v);
  else
    std::printf("null");
}

const char* unknown_name(Unknown u) {
  switch (u) {
    case Unknown::fifo_without_writer: return "fifo_without_writer";
    case Unknown::read_budget: return "read_budget";
    case Unknown::file_system: return "file_system";
    case Unknown::name_changed: return "name_changed";
    default: return nullptr;
  }
}

void print_header(const Findings& f) {
  std::printf(",\"header\":");
  if (!f.have_text && !f.have_integers) {
    std::printf("null");
    return;
  }
  std::printf("{\"text\":");
  if (f.have_text)
    string(f.text, sizeof f.text);
  else
    std::printf("null");
  std::printf(",\"integers\":");
  if (f.have_integers)
    std::printf("[%d,%d,%d,%d]", f.integers[0], f.integers[1], f.integers[2], f.integers[3]);
  else
    std::printf("null");
  std::printf("}");
}

void print_problems(const Findings& f) {
  std::printf(",\"problems\":[");
  bool first = true;
  for_each_problem(f.big, f.order, [&](const Problem& p) {
    std::printf("%s{\"record\":%d,\"holds\":\"%s\",\"problem\":", first ? "" : ",", p.record,
                p.holds);
    string(p.text);
    std::printf("}");
    first = false;
  });
  std::printf("]");
}

void print_end_of_file(const Findings& f) {
  const WalkResult& w = f.big;
  std::printf(",\"end_of_file\":");
  if (w.end_place == EndPlace::none || f.order == ByteOrder::little) {
    std::printf("null");
    return;
  }
  char where[160];
  describe_end(w, where, sizeof where);
  std::printf("{\"byte\":%lld,\"record\":%d,\"where\":", static_cast<long long>(w.end_offset),
              w.end_record);
  string(where);
  std::printf("}");
}

void print_fields(const Findings& f) {
  // Counted only where kelvoran would read the values as they are.
  std::printf(",\"fields\":");
  if (f.order != ByteOrder::big) {
    std::printf("null");
    return;
  }
  for (int k = 0; k < kFields; ++k) {
    const FieldCounts& c = f.big.fields[k];
    std::printf("%s\"%s\":{\"nan\":%lld,\"infinite\":%lld,\"beyond_range\":%lld}",
                k ? "," : "{", kFieldNames[k], static_cast<long long>(c.nan),
                static_cast<long long>(c.infinite), static_cast<long long>(c.beyond));
  }
  std::printf("}");
}

void print_input(const Findings& f) {
  std::printf("\"input\":{\"file\":");
  string(f.infile);
  std::printf(",\"opened\":");
  string(f.opened);
  std::printf(",\"exists\":%s,\"byte_order\":\"%s\"", f.exists ? "true" : "false",
              order_name(f.order));
  const WalkResult* framed = framing_walk(f);
  std::printf(",\"records\":");
  number_or_null(framed != nullptr, framed != nullptr ? framed->records : 0);
  std::printf(",\"values_per_level\":");
  number_or_null(framed != nullptr && framed->values_per_level > 0,
                 framed != nullptr ? framed->values_per_level : 0);
  print_header(f);
  print_problems(f);
  print_end_of_file(f);
  std::printf(",\"after_record_121\":%lld", static_cast<long long>(f.big.after_last));
  print_fields(f);
  std::printf("}");
}

void print_kelvoran(const Findings& f) {
  const Prediction& k = f.kelvoran;
  std::printf(",\"kelvoran\":");
  if (!k.known) {
    std::printf("{\"status\":null,\"error\":null,\"line\":null,\"output_records\":null}");
    std::printf(",\"cannot_tell\":\"%s\"", unknown_name(f.unknown));
    return;
  }
  std::printf("{\"status\":%d,\"error\":", k.status);
  number_or_null(k.error != 0, k.error);
  std::printf(",\"line\":");
  number_or_null(k.error != 0, k.line);
  std::printf(",\"output_records\":%d}", k.output_records);
  std::printf(",\"cannot_tell\":null");
}

void print_output_difference(const OutputFacts& o, int want) {
  const long long whole = o.size / o.record_bytes;
  const bool differs = o.differs != 0 && o.differs <= want;
  std::printf(",\"bytes\":%lld,\"whole_records\":%lld", static_cast<long long>(o.size), whole);
  std::printf(",\"first_missing\":");
  number_or_null(!differs && whole < want, whole + 1);
  std::printf(",\"first_difference\":");
  if (!differs) {
    std::printf("null");
    return;
  }
  const Level l = output_level(o.differs);
  std::printf("{\"record\":%d,\"field\":\"%s\",\"level\":%d,\"value\":", o.differs,
              kFieldNames[l.field], l.level);
  number_or_null(o.differs_value > 0, o.differs_value);
  std::printf("}");
}

void print_output(const Findings& f) {
  if (f.outfile == nullptr) return;
  const OutputFacts& o = f.output;
  std::printf(",\"output\":{\"file\":");
  string(f.outfile);
  std::printf(",\"record_bytes\":%lld,\"error\":", static_cast<long long>(o.record_bytes));
  const int error = f.output_open_error != 0 ? f.output_open_error : o.read_error;
  if (error != 0)
    string(std::strerror(error));
  else
    std::printf("null");
  if (f.output_compared)
    print_output_difference(o, f.kelvoran.output_records);
  else
    std::printf(",\"bytes\":null,\"whole_records\":null,\"first_missing\":null,"
                "\"first_difference\":null");
  std::printf(",\"verifies\":%s}", f.output_verifies ? "true" : "false");
}

void print_report(const Findings& f) {
  if (f.report == nullptr) return;
  const ReportFacts& r = f.report_facts;
  std::printf(",\"report\":{\"file\":");
  string(f.report);
  std::printf(",\"error\":");
  const int error = f.report_open_error != 0 ? f.report_open_error : r.read_error;
  if (error != 0)
    string(std::strerror(error));
  else
    std::printf("null");
  std::printf(",\"verifies\":%s,\"first_difference_line\":", r.verifies ? "true" : "false");
  number_or_null(r.compared && !r.verifies, r.first_difference_line);
  std::printf("}");
}

}  // namespace

void print_json(const Findings& f) {
  std::printf("{");
  print_input(f);
  print_kelvoran(f);
  print_output(f);
  print_report(f);
  std::printf(",\"verdict\":\"%s\",\"status\":%d}\n", verdict_name(f.verdict), f.status);
}

}  // namespace check
