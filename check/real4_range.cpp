// The values a report's text stands for are found by bisection over all
// 8-byte values, in their order, asking the layer's own editing how each
// prints. That is exact because the editing is monotone: a larger value
// never prints as a smaller number, each of its digit steps (division or
// multiplication by 10, rounded, and the split into integer and fraction)
// keeping the order of two values. The tests walk the values around every
// power of ten to hold it to that, and hold the end points found to their
// texts.
#include "real4_range.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "level.h"

namespace check {
namespace {

// Two different texts of 17 digits must stay different as numbers.
static_assert(std::numeric_limits<long double>::digits >= 64);

constexpr std::uint64_t kSign = std::uint64_t{1} << 63;

// 8-byte values in their order: -Inf is the first, +Inf the last.
std::uint64_t order(double x) {
  const auto b = std::bit_cast<std::uint64_t>(x);
  return (b & kSign) != 0 ? ~b : b | kSign;
}

double from_order(std::uint64_t o) {
  return std::bit_cast<double>((o & kSign) != 0 ? o & ~kSign : ~o);
}

long double value_of(const char (&text)[kReal8Width]) {
  char s[kReal8Width + 1];
  std::memcpy(s, text, kReal8Width);
  s[kReal8Width] = '\0';
  return std::strtold(s, nullptr);
}

long double printed_value(std::uint64_t o) {
  char text[kReal8Width];
  real8_text(from_order(o), text);
  return value_of(text);
}

// The first of the values from `lo` up to, not including, `end` for which
// `holds` is true, or `end`; `holds` is false below some value, true from it.
template <typename Holds>
std::uint64_t first_where(std::uint64_t lo, std::uint64_t end, Holds holds) {
  while (lo < end) {
    const std::uint64_t mid = lo + (end - lo) / 2;
    if (holds(mid))
      end = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

float converted(double x) {
  float f = 0;
  convert_level(&x, &f, 1);
  return f;
}

}  // namespace

std::uint32_t real4_order(float x) {
  const auto b = std::bit_cast<std::uint32_t>(x);
  return (b & 0x80000000u) != 0 ? ~b : b | 0x80000000u;
}

Real4Range real4_range(const char (&text)[kReal8Width]) {
  Real4Range r;
  char nan[kReal8Width];
  real8_text(std::numeric_limits<double>::quiet_NaN(), nan);
  if (std::memcmp(text, nan, kReal8Width) == 0) {
    r.any = r.nan = true;
    return r;
  }
  const long double t = value_of(text);
  if (std::isnan(t)) return r;
  const std::uint64_t first = order(-HUGE_VAL), end = order(HUGE_VAL) + 1;
  const std::uint64_t lo = first_where(first, end, [&](std::uint64_t o) { return printed_value(o) >= t; });
  if (lo == end) return r;
  char lowest[kReal8Width];
  real8_text(from_order(lo), lowest);
  // Digits that no value prints as, or a text not laid out as the layer lays it out.
  if (std::memcmp(lowest, text, kReal8Width) != 0) return r;
  const std::uint64_t past = first_where(lo, end, [&](std::uint64_t o) { return printed_value(o) > t; });
  r.any = true;
  r.from = from_order(lo);
  r.to = from_order(past - 1);
  r.lo = converted(r.from);
  r.hi = converted(r.to);
  return r;
}

bool in_range(const Real4Range& r, float x) {
  if (!r.any) return false;
  if (r.nan) return std::isnan(x) && (std::bit_cast<std::uint32_t>(x) & 0x00400000u) != 0;
  if (std::isnan(x)) return false;
  const std::uint32_t o = real4_order(x);
  return real4_order(r.lo) <= o && o <= real4_order(r.hi);
}

}  // namespace check
