#include "verify.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace check {

Extremes convert_record(const unsigned char* values, double* host, unsigned char* record,
                        std::int64_t record_bytes) {
  host_doubles(values, host, kPoints);
  // The record is memory from malloc, at a multiple of four bytes into
  // it, so 4-byte reals may be made there.
  const Extremes e = convert_level(host, reinterpret_cast<float*>(record), kPoints);
  big_endian_reals(record, kPoints);
  // vaxio's records are longer than the values; kelvoran writes zeros there.
  std::memset(record + kRecordBytes, 0, static_cast<std::size_t>(record_bytes - kRecordBytes));
  return e;
}

Verifier::Verifier(Input& output, std::int64_t record_bytes) : output_(output) {
  facts_.record_bytes = record_bytes;
  const auto n = static_cast<std::size_t>(record_bytes);
  hold_ = static_cast<unsigned char*>(std::malloc(kLevels * n));
  expected_ = static_cast<unsigned char*>(std::malloc(n));
  got_ = static_cast<unsigned char*>(std::malloc(n));
  host_ = static_cast<double*>(std::malloc(sizeof(double) * kPoints));
}

Verifier::~Verifier() {
  std::free(hold_);
  std::free(expected_);
  std::free(got_);
  std::free(host_);
}

void Verifier::level(int record, const unsigned char* values) {
  unsigned char* to = destination(record);
  if (to == nullptr) return;
  convert_record(values, host_, to, facts_.record_bytes);
  converted(record);
}

// vv's records follow all of uu's in the output, so its levels are held
// until the last has come.
unsigned char* Verifier::destination(int record) {
  const Level l = input_level(record);
  if (l.field < 0) return nullptr;
  if (l.field == vv) return hold_ + (l.level - 1) * facts_.record_bytes;
  return expected_;
}

void Verifier::converted(int record) {
  const Level l = input_level(record);
  const std::int64_t n = facts_.record_bytes;
  if (l.field != vv) {
    compare(output_record(l), expected_);
    return;
  }
  if (l.level == kLevels)
    for (int k = 1; k <= kLevels; ++k) compare(output_record({vv, k}), hold_ + (k - 1) * n);
}

// Output records arrive here in increasing order, so the output is read
// straight through.
void Verifier::compare(int w, const unsigned char* expected) {
  if (ended_ || w != next_) return;
  const std::int64_t n = facts_.record_bytes;
  std::int64_t got = 0;
  const unsigned char* record = output_.take(got_, n, got);
  facts_.size += got;
  if (got < n) {
    facts_.read_error = output_.error();
    facts_.stalled = output_.stalled();
    ended_ = true;
    return;
  }
  ++next_;
  if (facts_.differs != 0) return;
  if (std::memcmp(record, expected, static_cast<std::size_t>(n)) == 0) {
    facts_.matching = w;
    return;
  }
  facts_.differs = w;
  for (std::int64_t i = 0; i < n; ++i) {
    if (record[i] != expected[i]) {
      facts_.differs_value = i < kRecordBytes ? static_cast<int>(i / 4 + 1) : 0;
      break;
    }
  }
}

void Verifier::finish() {
  if (output_.regular()) {
    facts_.size = output_.size();
    return;
  }
  if (ended_) return;
  // Enough to tell whether the output is longer than kelvoran's.
  const std::int64_t margin = kOutputRecords * facts_.record_bytes + 1;
  while (facts_.size < margin) {
    const std::int64_t want = std::min<std::int64_t>(facts_.record_bytes, margin - facts_.size);
    const std::int64_t got = output_.read(got_, want);
    facts_.size += got;
    if (got < want) {
      facts_.read_error = output_.error();
      facts_.stalled = output_.stalled();
      return;
    }
  }
  facts_.size_at_least = true;
}

}  // namespace check
