/*
 * Converts levels between the files' big-endian byte order and the host's, and counts the NaN,
 * infinite and 4-byte-overflowing values in them. Each public function first runs an AVX2 loop
 * over whole blocks when the processor has AVX2. That loop returns how many values it handled, and
 * the scalar loop finishes the rest from that index. Without x86-64 or AVX2, the scalar loop does
 * all of it. The two paths must therefore agree value by value.
 */
#include "level_bytes.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace check {
namespace {

// On magnitudes as bits: NaNs lie above the infinity, and every finite
// value from half an ulp above the largest 4-byte real rounds to infinity.
constexpr std::uint64_t kMagnitude = 0x7FFFFFFFFFFFFFFFu;
constexpr std::uint64_t kInfinity = 0x7FF0000000000000u;
constexpr std::uint64_t kRoundsToInfinity = 0x47EFFFFFF0000000u;

// memcpy reads 8 bytes at any alignment. Bytes are swapped only on a little-endian host, so the
// result is the value's bit pattern either way.
std::uint64_t host_bits(const unsigned char* p) {
  std::uint64_t b;
  std::memcpy(&b, p, 8);
  if constexpr (std::endian::native == std::endian::little) b = __builtin_bswap64(b);
  return b;
}

// Values from `from` on, one at a time.
void host_doubles_from(const unsigned char* values, double* host, int from, int points) {
  for (int i = from; i < points; ++i) host[i] = std::bit_cast<double>(host_bits(values + 8 * i));
}

void big_endian_reals_from(unsigned char* reals, int from, int points) {
  // On a big-endian host the reals are already in file order, so there is nothing to do.
  if constexpr (std::endian::native == std::endian::big) return;
  for (int i = from; i < points; ++i) {
    std::uint32_t f;
    std::memcpy(&f, reals + 4 * i, 4);
    f = __builtin_bswap32(f);
    std::memcpy(reals + 4 * i, &f, 4);
  }
}

void value_kinds_from(const unsigned char* values, int from, int points, ValueKinds& k) {
  for (int i = from; i < points; ++i) {
    // Masking off the sign bit lets one comparison cover both signs: -infinity masks to kInfinity
    // and counts as infinite. The three ranges do not overlap, so no value is counted twice.
    const std::uint64_t a = host_bits(values + 8 * i) & kMagnitude;
    k.nan += a > kInfinity;
    k.infinite += a == kInfinity;
    k.beyond += a >= kRoundsToInfinity && a < kInfinity;
  }
}

#if defined(__x86_64__)
// Byte shuffles that reverse each 8-byte and each 4-byte element.
__attribute__((target("avx2"))) __m256i reverse_eights() {
  // _mm256_shuffle_epi8 indexes only within each 16-byte half, which is why the pattern repeats
  // for the upper half.
  return _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,
                          7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
}
__attribute__((target("avx2"))) __m256i reverse_fours() {
  return _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,
                          3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
}

__attribute__((target("avx2"))) int wide_host_doubles(const unsigned char* values, double* host,
                                                     int points) {
  const __m256i order = reverse_eights();
  int i = 0;
  // Handles four doubles (32 bytes) per step and returns the first index left. With points = 10 it
  // returns 8, and host_doubles_from converts 8 and 9.
  for (; i + 4 <= points; i += 4) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + 8 * i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(host + i), _mm256_shuffle_epi8(x, order));
  }
  return i;
}

__attribute__((target("avx2"))) int wide_big_endian_reals(unsigned char* reals, int points) {
  const __m256i order = reverse_fours();
  int i = 0;
  // Eight 4-byte reals per step. With points = 10 it returns 8, leaving two for the scalar loop.
  for (; i + 8 <= points; i += 8) {
    auto* p = reinterpret_cast<__m256i*>(reals + 4 * i);
    _mm256_storeu_si256(p, _mm256_shuffle_epi8(_mm256_loadu_si256(p), order));
  }
  return i;
}

// Magnitudes are below 2^63, so the signed comparison orders them. A true
// comparison is -1 in its lane: subtracting it counts.
__attribute__((target("avx2"))) int wide_value_kinds(const unsigned char* values, int points,
                                                    ValueKinds& k) {
  const __m256i order = reverse_eights();
  const __m256i magnitude = _mm256_set1_epi64x(static_cast<long long>(kMagnitude));
  const __m256i infinity = _mm256_set1_epi64x(static_cast<long long>(kInfinity));
  // AVX2 has only greater-than for 64-bit lanes, so a >= x is written as a > x - 1. beyond is then
  // a > below_beyond and not a > below_infinity. That is kRoundsToInfinity <= a < kInfinity, the
  // same range as the scalar test.
  const __m256i below_infinity = _mm256_set1_epi64x(static_cast<long long>(kInfinity - 1));
  const __m256i below_beyond = _mm256_set1_epi64x(static_cast<long long>(kRoundsToInfinity - 1));
  __m256i nan = _mm256_setzero_si256(), infinite = nan, beyond = nan;
  int i = 0;
  for (; i + 4 <= points; i += 4) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + 8 * i));
    const __m256i a = _mm256_and_si256(_mm256_shuffle_epi8(x, order), magnitude);
    nan = _mm256_sub_epi64(nan, _mm256_cmpgt_epi64(a, infinity));
    infinite = _mm256_sub_epi64(infinite, _mm256_cmpeq_epi64(a, infinity));
    beyond = _mm256_sub_epi64(beyond, _mm256_andnot_si256(_mm256_cmpgt_epi64(a, below_infinity),
                                                          _mm256_cmpgt_epi64(a, below_beyond)));
  }
  // The four lanes of each counter are summed into k here. k then receives the scalar counts for
  // the tail on top.
  alignas(32) std::int64_t lanes[3][4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[0]), nan);
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[1]), infinite);
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[2]), beyond);
  for (int l = 0; l < 4; ++l) {
    k.nan += lanes[0][l];
    k.infinite += lanes[1][l];
    k.beyond += lanes[2][l];
  }
  return i;
}

// Asked while static data is set up, possibly before the library's own
// start-up code has read the processor's features: read them first.
const bool have_avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
#endif

}  // namespace

void host_doubles(const unsigned char* values, double* host, int points) {
  int done = 0;
#if defined(__x86_64__)
  // done stays 0 without AVX2, so host_doubles_from converts every value.
  if (have_avx2) done = wide_host_doubles(values, host, points);
#endif
  host_doubles_from(values, host, done, points);
}

void big_endian_reals(unsigned char* reals, int points) {
  int done = 0;
#if defined(__x86_64__)
  if (have_avx2) done = wide_big_endian_reals(reals, points);
#endif
  big_endian_reals_from(reals, done, points);
}

ValueKinds value_kinds(const unsigned char* values, int points) {
  ValueKinds k;
  int done = 0;
#if defined(__x86_64__)
  if (have_avx2) done = wide_value_kinds(values, points, k);
#endif
  value_kinds_from(values, done, points, k);
  return k;
}

}  // namespace check
