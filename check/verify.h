// Compares an output file with the conversion of the input, record by
// record, as the input's levels are read: the output is read once, front
// to back, and only vv is held, since its records follow all of uu's.
#pragma once

#include <cstdint>

#include "input.h"
#include "level.h"
#include "walk.h"

namespace check {

struct OutputFacts {
  std::int64_t record_bytes = kRecordBytes;
  std::int64_t size = 0;        // bytes the output holds (as far as read)
  bool size_at_least = false;   // reading stopped at the margin
  int matching = 0;             // records from the first equal to the conversion
  int differs = 0;              // first output record that differs, 0 none
  int differs_value = 0;        // its first differing value, 0 in the padding
  int read_error = 0;
  bool stalled = false;         // the output gave no byte for the stall limit
};

// The record kelvoran makes of one level of big-endian 8-byte reals, made
// by the converter's own level code, and the level's extremes. `host`
// holds kPoints doubles.
Extremes convert_record(const unsigned char* values, double* host, unsigned char* record,
                        std::int64_t record_bytes);

class Verifier final : public LevelSink {
 public:
  Verifier(Input& output, std::int64_t record_bytes);
  ~Verifier() override;
  Verifier(const Verifier&) = delete;
  Verifier& operator=(const Verifier&) = delete;
  bool allocated() const { return hold_ && expected_ && got_ && host_; }

  void level(int record, const unsigned char* values) override;
  // Where the conversion of input record `record` is to be made, or null
  // for a record kelvoran does not write. Once it is made there,
  // converted(record) compares whatever it completes.
  unsigned char* destination(int record);
  void converted(int record);
  // Reads what is left of the output, to learn its size.
  void finish();
  const OutputFacts& facts() const { return facts_; }

 private:
  void compare(int w, const unsigned char* expected);

  Input& output_;
  OutputFacts facts_;
  unsigned char* hold_ = nullptr;      // vv, converted
  unsigned char* expected_ = nullptr;  // one record
  unsigned char* got_ = nullptr;       // one record of the output
  double* host_ = nullptr;             // one level, in this host's order
  int next_ = 1;                       // next output record to compare
  bool ended_ = false;                 // the output has no record next_
};

}  // namespace check
