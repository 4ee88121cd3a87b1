// Places in kelvoran's files, described alike by both reports of the
// check and by kelvoran-batch's reasons.
#include "describe.h"

#include <cmath>
#include <cstdio>

#include "framing.h"

namespace check {

// facts is indexed by the 1-based record number, hence end_record - 1.
void describe_end(const WalkResult& w, char* text, std::size_t size) {
  char holds[32];
  describe_input(w.end_record, holds, sizeof holds);
  const RecordFacts& rec = w.facts[w.end_record - 1];
  const long long r = w.end_record;
  switch (w.end_place) {
    // Each place names the record and what it holds, as given by describe_input.
    case EndPlace::before_record:
      std::snprintf(text, size, "where record %lld (%s) should begin", r, holds);
      break;
    case EndPlace::leading_marker:
      std::snprintf(text, size, "inside the leading length marker of record %lld (%s)", r, holds);
      break;
    case EndPlace::payload:
      // Subtracts the record's start and its 4-byte leading marker: a record at byte 1000 ending
      // at byte 1104 gives 100.
      std::snprintf(text, size, "inside record %lld (%s), after %lld of the %lld bytes kelvoran reads",
                    r, holds, static_cast<long long>(w.end_offset - rec.offset - 4),
                    static_cast<long long>(payload_read(w.end_record)));
      break;
    case EndPlace::rest:
      std::snprintf(text, size, "inside record %lld (%s), after the bytes kelvoran reads", r, holds);
      break;
    case EndPlace::trailing_marker:
      std::snprintf(text, size, "inside the trailing length marker of record %lld (%s)", r, holds);
      break;
    case EndPlace::continuation:
      std::snprintf(text, size, "inside a segment that continues record %lld (%s)", r, holds);
      break;
    case EndPlace::none:
      // No early end leaves an empty string.
      text[0] = '\0';
      break;
  }
}

// Inf and NaN are spelled as the report prints them; nine significant digits are enough to give
// any 4-byte real back exactly.
void describe_real4(float x, char* text, std::size_t size) {
  if (std::isnan(x))
    std::snprintf(text, size, "NaN");
  else if (std::isinf(x))
    std::snprintf(text, size, x < 0 ? "-Inf" : "Inf");
  else
    std::snprintf(text, size, "%.9g", static_cast<double>(x));
}

void describe_output(int w, char* text, std::size_t size) {
  // gz and q are named alone, with no level; every other field is named with its level.
  const Level l = output_level(w);
  if (l.field == gz || l.field == q)
    std::snprintf(text, size, "%s", kFieldNames[l.field]);
  else
    std::snprintf(text, size, "%s level %d", kFieldNames[l.field], l.level);
}

}  // namespace check
