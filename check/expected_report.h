// The report kelvoran prints on standard output for an input, made by the
// converter's own statements: the header as read, and the extremes the
// converter's own level code takes, written by the record layer's
// list-directed writer into memory instead of standard output.
#pragma once

#include <cstddef>

#include "level.h"
#include "report.h"
#include "walk.h"

namespace check {

class ExpectedReport final : public LevelSink {
 public:
  // `next`, when given, receives every level too (the output's verifier).
  explicit ExpectedReport(LevelSink* next = nullptr);
  ~ExpectedReport() override;
  ExpectedReport(const ExpectedReport&) = delete;
  ExpectedReport& operator=(const ExpectedReport&) = delete;
  bool allocated() const { return values_ != nullptr; }

  void header(int record, const unsigned char* payload) override;
  void level(int record, const unsigned char* values) override;

  // Runs kelvoran's print statements for a run that ends as `k` says into
  // memory. Returns 0, or a host error number when the memory cannot be
  // had. The text stays valid until the object goes or text() runs again.
  int text(const Prediction& k);
  const char* bytes() const { return text_; }
  std::size_t size() const { return size_; }

 private:
  LevelSink* next_;
  double* values_ = nullptr;  // one level, in this host's order
  char header_text_[4][8] = {};
  HeaderValues header_values_ = {};
  Extremes extremes_[kFields][kLevels] = {};
  char* text_ = nullptr;
  std::size_t size_ = 0;
};

// Where a report first differs from the expected text.
struct ReportFacts {
  bool compared = false;  // the expected report was known and compared
  bool verifies = false;
  int first_difference_line = 0;  // 1-based; 0 when it verifies
  int read_error = 0;
  bool stalled = false;
};

class Input;
// Reads `report` (up to one byte beyond the expected text) and compares.
void compare_report(Input& report, const char* expected, std::size_t size, ReportFacts& facts);

}  // namespace check
