// The report kelvoran prints on standard output for an input, made by the
// converter's own statements: the header as read, and the extremes the
// converter's own level code takes, written by the record layer's
// list-directed writer into memory instead of standard output.
#pragma once

#include <cstddef>

#include "level.h"
#include "report.h"
#include "verify.h"
#include "walk.h"

namespace check {

// Characters of an 8-byte real in a list-directed record.
inline constexpr int kReal8Width = 25;

class ExpectedReport final : public LevelSink {
 public:
  // `verifier`, when given, gets each level's conversion, made in the same
  // pass that takes the extremes.
  explicit ExpectedReport(Verifier* verifier = nullptr);
  ~ExpectedReport() override;
  ExpectedReport(const ExpectedReport&) = delete;
  ExpectedReport& operator=(const ExpectedReport&) = delete;
  bool allocated() const { return values_ != nullptr; }

  void header(int record, const unsigned char* payload) override;
  void level(int record, const unsigned char* values) override;

  // Runs kelvoran's print statements for a run that ends as `k` says into
  // memory. Returns 0, or a host error number when the memory cannot be
  // had. The text stays valid until the object goes or text() runs again.
  // Safe in several threads at once: the borrowing of the record layer's
  // standard output is the one part done under a lock.
  int text(const Prediction& k);
  const char* bytes() const { return text_; }
  std::size_t size() const { return size_; }

 private:
  Verifier* verifier_;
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

// The 25 characters kelvoran prints for an 8-byte real, made by the record
// layer's own editing. Safe alongside the report printing in other
// threads: the layer's editing state is borrowed under the same lock.
void real8_text(double x, char (&text)[kReal8Width]);

class Input;
// Reads `report` (up to one byte beyond the expected text) and compares.
void compare_report(Input& report, const char* expected, std::size_t size, ReportFacts& facts);

}  // namespace check
