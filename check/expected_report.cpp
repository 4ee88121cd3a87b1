#include "expected_report.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fio.h"
#include "input.h"

namespace check {
namespace {

constexpr std::int32_t kStdoutUnit = 6;

double big_endian_double(const unsigned char* p) {
  std::uint64_t b = 0;
  for (int k = 0; k < 8; ++k) b = b << 8 | p[k];
  return std::bit_cast<double>(b);
}

std::int32_t big_endian_int(const unsigned char* p) {
  std::uint32_t b = 0;
  for (int k = 0; k < 4; ++k) b = b << 8 | p[k];
  return static_cast<std::int32_t>(b);
}

void read_doubles(const unsigned char*& p, double* to, int n) {
  for (int i = 0; i < n; ++i, p += 8) to[i] = big_endian_double(p);
}

// The layer's standard output unit, connected to `stream` while the object
// lives: the print statements write there, and nothing reaches the
// process's own standard output.
class UnitSixInto {
 public:
  explicit UnitSixInto(std::FILE* stream) {
    // Starts the layer, with its standard units, when nothing has yet.
    __fio_errinit(kStdoutUnit, FIO_IOSTAT_NONE, "list-directed write");
    unit_ = __fio_find_unit(kStdoutUnit);
    if (unit_ == nullptr) return;
    saved_ = unit_->stream;
    unit_->stream = stream;
  }
  ~UnitSixInto() {
    if (unit_ != nullptr) unit_->stream = saved_;
  }
  UnitSixInto(const UnitSixInto&) = delete;
  UnitSixInto& operator=(const UnitSixInto&) = delete;
  bool connected() const { return unit_ != nullptr; }

 private:
  Fcb* unit_ = nullptr;
  std::FILE* saved_ = nullptr;
};

// The statements that print after input record `last_read` was read.
void print_report(int last_read, const char (&text)[4][8], const HeaderValues& values,
                  const Extremes (&extremes)[kFields][kLevels]) {
  if (last_read >= 1) print_header_text(text);
  if (last_read >= 2) print_header_values(values);
  for (int f = 0; f < kFields; ++f) {
    if (last_read < report_after_record(f)) continue;
    print_field_extremes(extremes[f], kFieldLevelCount[f], kFieldNames[f],
                         static_cast<std::int32_t>(std::strlen(kFieldNames[f])));
  }
}

}  // namespace

ExpectedReport::ExpectedReport(LevelSink* next) : next_(next) {
  values_ = static_cast<double*>(std::malloc(sizeof(double) * kPoints));
}

ExpectedReport::~ExpectedReport() {
  std::free(values_);
  std::free(text_);
}

void ExpectedReport::header(int record, const unsigned char* payload) {
  if (next_ != nullptr) next_->header(record, payload);
  if (record == 1) {
    std::memcpy(header_text_, payload, sizeof header_text_);
    return;
  }
  const unsigned char* p = payload;
  header_values_.value = big_endian_double(p);
  p += 8;
  for (std::int32_t& i : header_values_.integers) {
    i = big_endian_int(p);
    p += 4;
  }
  read_doubles(p, header_values_.table_29, 29);
  read_doubles(p, header_values_.table_28, 28);
  read_doubles(p, header_values_.table_144, 144);
  read_doubles(p, header_values_.table_306, 306);
}

void ExpectedReport::level(int record, const unsigned char* values) {
  if (next_ != nullptr) next_->level(record, values);
  const Level l = input_level(record);
  if (l.field < 0) return;
  const unsigned char* p = values;
  read_doubles(p, values_, kPoints);
  extremes_[l.field][l.level - 1] = level_extremes(values_, kPoints);
}

int ExpectedReport::text(const Prediction& k) {
  std::free(text_);
  text_ = nullptr;
  size_ = 0;
  std::FILE* memory = open_memstream(&text_, &size_);
  if (memory == nullptr) return errno != 0 ? errno : ENOMEM;
  int error = 0;
  {
    UnitSixInto redirected(memory);
    if (!redirected.connected()) error = ENOMEM;
    // A run that fails prints what it printed before the failing read.
    const int last_read = k.status == 0 ? kInputRecords : k.record - 1;
    if (error == 0) print_report(last_read, header_text_, header_values_, extremes_);
  }
  if (std::fclose(memory) != 0 && error == 0) error = errno != 0 ? errno : ENOMEM;
  return error;
}

void compare_report(Input& report, const char* expected, std::size_t size, ReportFacts& facts) {
  facts = ReportFacts{};
  unsigned char chunk[4096];
  std::size_t at = 0;
  std::size_t differs = size + 1;  // none yet
  for (;;) {
    const std::int64_t want = std::min<std::int64_t>(sizeof chunk, size + 1 - at);
    const std::int64_t got = want > 0 ? report.read(chunk, want) : 0;
    for (std::int64_t i = 0; i < got && differs > size; ++i)
      if (at + i >= size || chunk[i] != static_cast<unsigned char>(expected[at + i]))
        differs = at + static_cast<std::size_t>(i);
    at += static_cast<std::size_t>(got);
    if (got < want || want == 0 || differs <= size) break;
  }
  facts.read_error = report.error();
  facts.stalled = report.stalled();
  if (facts.read_error != 0 || facts.stalled) return;
  facts.compared = true;
  if (differs > size && at < size) differs = at;  // the report ends early
  if (differs > size) {
    facts.verifies = true;
    return;
  }
  int line = 1;
  for (std::size_t i = 0; i < differs && i < size; ++i) line += expected[i] == '\n';
  facts.first_difference_line = line;
}

}  // namespace check
