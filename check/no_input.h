// An output and a report of one kelvoran run, checked against each other
// when the input is gone: the output must be 114 whole records, the report
// a whole report, and each level's largest and smallest value in the
// output what kelvoran's conversion makes of the extremes the report
// prints. A value that is neither extreme is not seen.
#pragma once

#include <cstdint>

#include "input.h"
#include "real4_range.h"
#include "verify.h"

namespace check {

// The first level whose extremes in the output are not the report's.
struct Disagreement {
  int record = 0;        // output record; 0 when every level agrees
  bool largest = true;   // the largest value disagrees, else the smallest
  float found = 0;       // the output's
  char text[kReal8Width] = {};  // the report's
  Real4Range allowed;    // what that text allows
};

struct NoInputFacts {
  bool report_read = false;
  OutputFacts output;       // size, whole records and read errors
  int report_read_error = 0;
  bool report_stalled = false;
  int report_first_bad_line = 0;  // first line not of a whole report's shape, 0 none
  Disagreement disagreement;      // looked for only with a whole report
};

// Reads both once; either may be null, when it cannot be opened. Returns
// 0, or ENOMEM, or EIO when the output shrank while it was mapped.
int check_without_input(Input* output, Input* report, std::int64_t record_bytes, NoInputFacts& facts);

}  // namespace check
