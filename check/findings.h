// Everything the check learned about an input file and, when they are
// given, an output file and a report, ready for the reports.
#pragma once

#include <cstdint>

#include "conversion.h"
#include "framing.h"
#include "missing.h"
#include "no_input.h"
#include "verify.h"
#include "walk.h"

namespace check {

// One verdict over everything checked; "ok" only with exit status 0.
enum class Verdict { ok, mismatch, fails, unknown, output_differs, report_differs };

// Why the check cannot tell what kelvoran does.
enum class Unknown { none, fifo_without_writer, read_budget, file_system, name_changed };

// What the reports say of OUTFILE. Decided once from what was read; the
// plain report and the JSON print it and decide nothing of their own.
struct OutputFinding {
  int error = 0;                   // why it could not be opened or read, 0 none
  bool opened = false;
  bool compared = false;           // bytes and whole_records are known
  std::int64_t bytes = 0;
  bool bytes_at_least = false;     // reading stopped at the margin
  std::int64_t whole_records = 0;
  int first_difference = 0;        // the first record that differs, 0 none
  int first_difference_value = 0;  // its first differing value, 0 in the zero padding
  int first_missing = 0;           // when none differs, the first record missing, 0 none
  bool part_of_missing = false;    // part of the first missing record is there
  int expected = 0;                // records kelvoran writes
  std::int64_t bytes_after = 0;    // when none differs or is missing, bytes beyond them
  int written_before_failure = 0;  // kelvoran fails having written these, all there
  Disagreement disagreement;       // without the input: the first level that disagrees
  bool verifies = false;
};

// What the reports say of REPORT, decided once.
struct ReportFinding {
  int error = 0;                   // why it could not be opened or read, 0 none
  bool opened = false;
  bool compared = false;
  int first_difference_line = 0;   // when compared and it does not verify
  bool verifies = false;
};

// Facts about INFILE that the reports show only when they are known.
struct InputFinding {
  const WalkResult* framed = nullptr;  // records and values per level, as framed
  std::int64_t values_per_level = 0;   // 0 when the records do not agree
  bool end_known = false;              // where the file ends early, as kelvoran reads it
  bool values_counted = false;         // special values, where kelvoran reads them as they are
};

struct Findings {
  bool no_input = false;          // OUTFILE and REPORT checked against each other
  const char* infile = nullptr;   // as given
  const char* opened = nullptr;   // the name kelvoran opens
  bool name_differs = false;      // kelvoran trims the name given
  bool exists = true;
  bool created = false;           // missing, and kelvoran would create it empty
  int open_error = 0;             // why INFILE could not be opened
  Unknown unknown = Unknown::none;
  ByteOrder order = ByteOrder::unknown;
  WalkResult big;                 // the file as kelvoran reads it
  bool little_walked = false;
  WalkResult little;              // the framing read little-endian
  bool have_text = false;
  unsigned char text[32] = {};
  bool have_integers = false;
  std::int32_t integers[4] = {};
  Prediction kelvoran;

  // OUTFILE, when one is checked.
  const char* outfile = nullptr;
  int output_open_error = 0;
  bool vaxio = false;
  OutputFacts output;
  bool output_compared = false;  // read along with the input
  NoInputFacts without_input;    // OUTFILE and REPORT, when there is no input

  // REPORT, when one is checked.
  const char* report = nullptr;
  int report_open_error = 0;
  ReportFacts report_facts;

  InputFinding in;
  OutputFinding out;
  ReportFinding rep;
  Verdict verdict = Verdict::ok;
  int status = 0;  // the exit status
};

// Decides, from what was read, every fact the reports print, the verdict
// and the exit status.
void decide(Findings& f);

// Whether the input was read at all (it exists, opened, has a writer).
bool input_read(const Findings& f);

const char* verdict_name(Verdict v);
// The converter's text for an error number it reports.
const char* error_text(int error);

void print_text(const Findings& f);
void print_json(const Findings& f);

}  // namespace check
