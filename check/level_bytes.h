// A level between the files' byte order (big-endian) and this host's, and
// the kinds of value it holds. Each is one pass over the level, several
// values at a time where the processor allows, for they run on every level
// a check reads.
#pragma once

#include <cstdint>

namespace check {

// `points` big-endian 8-byte reals as this host's doubles.
void host_doubles(const unsigned char* values, double* host, int points);

// `points` 4-byte reals in this host's order, at `reals`, turned big-endian
// in place.
void big_endian_reals(unsigned char* reals, int points);

struct ValueKinds {
  std::int64_t nan = 0;
  std::int64_t infinite = 0;
  std::int64_t beyond = 0;  // finite, but too large for a 4-byte real
};

// Counts the kinds among `points` big-endian 8-byte reals.
ValueKinds value_kinds(const unsigned char* values, int points);

}  // namespace check
