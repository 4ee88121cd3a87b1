// The problems with the records of an input as kelvoran reads it: lengths
// other than those it reads, continued records, trailing markers that do
// not repeat the leading one. The reports list them; any of them means the
// input is not the layout kelvoran expects.
#pragma once

#include <cstdio>

#include "framing.h"
#include "walk.h"

namespace check {

inline constexpr std::uint32_t kLengthMask = 0x7FFFFFFFu;

// One problem with one record of the file.
struct Problem {
  int record;
  char holds[32];
  char text[160];
};

// Every problem with the records, in record order. Field records that all
// share one length other than kelvoran's are one finding, not 119.
template <typename Emit>
void for_each_problem(const WalkResult& w, ByteOrder order, Emit emit) {
  if (order == ByteOrder::little) return;
  const std::int64_t common = w.values_per_level;
  Problem p;
  for (int r = 1; r <= w.records; ++r) {
    const RecordFacts& rec = w.facts[r - 1];
    const std::int64_t need = payload_read(r);
    p.record = r;
    describe_input(r, p.holds, sizeof p.holds);
    const bool summarised = r >= 3 && common > 0 && common != kPoints && rec.length == 8 * common;
    if (rec.length != need && !summarised) {
      if (rec.length < need)
        std::snprintf(p.text, sizeof p.text,
                      "payload %lld bytes, kelvoran reads %lld: error 219",
                      static_cast<long long>(rec.length), static_cast<long long>(need));
      else
        std::snprintf(p.text, sizeof p.text,
                      "payload %lld bytes, kelvoran reads %lld and skips the other %lld",
                      static_cast<long long>(rec.length), static_cast<long long>(need),
                      static_cast<long long>(rec.length - need));
      emit(p);
    }
    if (rec.segments > 1 || (rec.lead & ~kLengthMask) != 0) {
      std::snprintf(p.text, sizeof p.text,
                    "continuation bit set (%d segments found); kelvoran reads the first "
                    "segment and skips the ones that continue it",
                    rec.segments);
      emit(p);
    }
    if (rec.trailing_read && (rec.trailing & kLengthMask) != rec.length) {
      std::snprintf(p.text, sizeof p.text,
                    "trailing length marker says %u bytes, the leading one %lld; kelvoran "
                    "does not compare them",
                    rec.trailing & kLengthMask, static_cast<long long>(rec.length));
      emit(p);
    }
    if (rec.trailing_read && (rec.trailing & ~kLengthMask) != 0) {
      std::snprintf(p.text, sizeof p.text,
                    "trailing length marker has the continuation bit set; kelvoran does "
                    "not look at it");
      emit(p);
    }
  }
}

// Whether kelvoran would read the walked input as something other than the
// layout it expects, whatever its outcome.
bool layout_differs(const WalkResult& big, ByteOrder order);

}  // namespace check
