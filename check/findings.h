// Everything the check learned about an input file and, when they are
// given, an output file and a report, ready for the reports.
#pragma once

#include <cstdint>

#include "conversion.h"
#include "framing.h"
#include "missing.h"
#include "verify.h"
#include "walk.h"

namespace check {

// One verdict over everything checked; "ok" only with exit status 0.
enum class Verdict { ok, mismatch, fails, unknown, output_differs, report_differs };

// Why the check cannot tell what kelvoran does.
enum class Unknown { none, fifo_without_writer, read_budget, file_system, name_changed };

struct Findings {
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
  bool output_verifies = false;

  // REPORT, when one is checked.
  const char* report = nullptr;
  int report_open_error = 0;
  ReportFacts report_facts;

  Verdict verdict = Verdict::ok;
  int status = 0;  // the exit status
};

// The records and values per level to report: the little-endian framing
// when the file is written that way and could be walked so.
const WalkResult* framing_walk(const Findings& f);

// Whether the input was read at all (it exists, opened, has a writer).
bool input_read(const Findings& f);

const char* verdict_name(Verdict v);
// The converter's text for an error number it reports.
const char* error_text(int error);

void print_text(const Findings& f);
void print_json(const Findings& f);

}  // namespace check
