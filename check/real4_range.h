// The 4-byte reals that can stand in an output where kelvoran's report
// prints an extreme as a given text. The report prints 8-byte values with
// a limited number of digits, so a text stands for every 8-byte value the
// layer prints that way; kelvoran converts each of them to a 4-byte real.
#pragma once

#include <cstdint>

#include "expected_report.h"

namespace check {

struct Real4Range {
  bool any = false;  // some 8-byte value prints as the text
  bool nan = false;  // the text is NaN: every quiet NaN, of either sign
  // Otherwise every 4-byte real from lo to hi, in the order that puts -0
  // just below +0 (a text stands for one sign of zero or for both).
  float lo = 0, hi = 0;
  double from = 0, to = 0;  // the least and greatest 8-byte value printed so
};

// The 4-byte reals kelvoran's conversion makes of the 8-byte values that
// the layer prints as `text`, exactly: no value more, none less.
Real4Range real4_range(const char (&text)[kReal8Width]);

// Whether x is in the range; for a NaN range, whether x is a quiet NaN.
bool in_range(const Real4Range& r, float x);

// A 4-byte real's place in the order -NaN, -Inf, ..., -0, +0, ..., +Inf, NaN.
std::uint32_t real4_order(float x);

}  // namespace check
