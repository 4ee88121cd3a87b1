#include "expected_report.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fio.h"
#include "framing.h"
#include "input.h"
#include "level_bytes.h"

namespace check {
namespace {

constexpr std::int32_t kStdoutUnit = 6;

// The layer's units, unit 6 among them, are one per process: one thread at
// a time borrows it, and the rest of a check runs in parallel.
pthread_mutex_t unit_six_lock = PTHREAD_MUTEX_INITIALIZER;
struct UnitSixLock {
  UnitSixLock() { pthread_mutex_lock(&unit_six_lock); }
  ~UnitSixLock() { pthread_mutex_unlock(&unit_six_lock); }
  UnitSixLock(const UnitSixLock&) = delete;
  UnitSixLock& operator=(const UnitSixLock&) = delete;
};

// The next `n` big-endian 8-byte reals of a header record.
void read_doubles(const unsigned char*& p, double* to, int n) {
  host_doubles(p, to, n);
  p += 8 * n;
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

ExpectedReport::ExpectedReport(Verifier* verifier) : verifier_(verifier) {
  values_ = static_cast<double*>(std::malloc(sizeof(double) * kPoints));
}

ExpectedReport::~ExpectedReport() {
  std::free(values_);
  std::free(text_);
}

void ExpectedReport::header(int record, const unsigned char* payload) {
  if (record == 1) {
    std::memcpy(header_text_, payload, sizeof header_text_);
    return;
  }
  const unsigned char* p = payload;
  read_doubles(p, &header_values_.value, 1);
  for (std::int32_t& i : header_values_.integers) {
    i = static_cast<std::int32_t>(four_bytes(p, true));
    p += 4;
  }
  read_doubles(p, header_values_.table_29, 29);
  read_doubles(p, header_values_.table_28, 28);
  read_doubles(p, header_values_.table_144, 144);
  read_doubles(p, header_values_.table_306, 306);
}

void ExpectedReport::level(int record, const unsigned char* values) {
  const Level l = input_level(record);
  if (l.field < 0) return;
  Extremes& e = extremes_[l.field][l.level - 1];
  unsigned char* to = verifier_ != nullptr ? verifier_->destination(record) : nullptr;
  if (to == nullptr) {
    host_doubles(values, values_, kPoints);
    e = level_extremes(values_, kPoints);
    return;
  }
  e = convert_record(values, values_, to, verifier_->facts().record_bytes);
  verifier_->converted(record);
}

int ExpectedReport::text(const Prediction& k) {
  std::free(text_);
  text_ = nullptr;
  size_ = 0;
  std::FILE* memory = open_memstream(&text_, &size_);
  if (memory == nullptr) return errno != 0 ? errno : ENOMEM;
  int error = 0;
  {
    const UnitSixLock one_at_a_time;
    UnitSixInto redirected(memory);
    if (!redirected.connected()) error = ENOMEM;
    // A run that fails prints what it printed before the failing read.
    const int last_read = k.status == 0 ? kInputRecords : k.record - 1;
    if (error == 0) print_report(last_read, header_text_, header_values_, extremes_);
  }
  if (std::fclose(memory) != 0 && error == 0) error = errno != 0 ? errno : ENOMEM;
  return error;
}

void real8_text(double x, char (&text)[kReal8Width]) {
  const UnitSixLock one_at_a_time;
  std::int32_t n = 0;
  const char* edited = __fio_default_convert(&x, TY_DBLE, 0, &n);
  std::memcpy(text, edited, sizeof text);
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
