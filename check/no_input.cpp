#include "no_input.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "layout.h"
#include "report.h"

namespace check {
namespace {

// The two printed extremes of each level, in output record order, which is
// the report's order too.
struct PrintedExtremes {
  char text[kOutputRecords][2][kReal8Width];
};

// Walks a report line by line along the lengths kelvoran prints.
class Lines {
 public:
  explicit Lines(const std::string& t) : t_(t) {}
  // The next line, which must hold `n` bytes, begin with a blank and end
  // with a line feed; null when it does not. The header text may hold any
  // byte, a line feed too.
  const char* next(std::size_t n, bool any_bytes = false) {
    ++line_;
    if (at_ + n >= t_.size() || t_[at_] != ' ' || t_[at_ + n] != '\n') return nullptr;
    const char* p = t_.data() + at_;
    if (!any_bytes && std::memchr(p, '\n', n) != nullptr) return nullptr;
    at_ += n + 1;
    return p;
  }
  int line() const { return line_; }
  bool at_end() const { return at_ == t_.size(); }

 private:
  const std::string& t_;
  std::size_t at_ = 0;
  int line_ = 0;
};

// One level's record: label, " has max=", M, " min=", m, " at k=", then k.
bool extremes_lines(Lines& lines, int w, char (&m)[2][kReal8Width]) {
  const Level l = output_level(w);
  const std::string label = kFieldNames[l.field];
  const std::string head = " " + label + kHasMaxText;
  const std::size_t max_at = head.size(), min_at = max_at + kReal8Width + sizeof kMinText - 1;
  const std::size_t length = min_at + kReal8Width + sizeof kAtKText - 1;
  const char* p = lines.next(length);
  if (p == nullptr || std::memcmp(p, head.data(), head.size()) != 0 ||
      std::memcmp(p + max_at + kReal8Width, kMinText, sizeof kMinText - 1) != 0 ||
      std::memcmp(p + min_at + kReal8Width, kAtKText, sizeof kAtKText - 1) != 0)
    return false;
  std::memcpy(m[0], p + max_at, kReal8Width);
  std::memcpy(m[1], p + min_at, kReal8Width);
  char k[16];
  std::snprintf(k, sizeof k, " %12d", l.level);
  p = lines.next(13);
  return p != nullptr && std::memcmp(p, k, 13) == 0;
}

// The first line that is not where a whole report has it, or 0.
int report_shape(const std::string& t, PrintedExtremes& e) {
  Lines lines(t);
  // The header text, the header values, then three reals a line.
  if (lines.next(1 + kHeaderTextBytes, true) == nullptr) return lines.line();
  if (lines.next(1 + kReal8Width + 4 * 12) == nullptr) return lines.line();
  while (lines.line() < kReportLines - 2 * kOutputRecords)
    if (lines.next(1 + 3 * kReal8Width) == nullptr) return lines.line();
  for (int w = 1; w <= kOutputRecords; ++w)
    if (!extremes_lines(lines, w, e.text[w - 1])) return lines.line();
  return lines.at_end() ? 0 : kReportLines + 1;
}

void read_all(Input& in, std::string& t) {
  char chunk[4096];
  std::int64_t got;
  do {
    got = in.read(chunk, sizeof chunk);
    t.append(chunk, static_cast<std::size_t>(got));
  } while (got == static_cast<std::int64_t>(sizeof chunk));
}

float real4_at(const unsigned char* p) {
  return std::bit_cast<float>(static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
}

// A level's extremes as kelvoran takes them: a NaN starts them afresh, and
// one that ends the level is both. Zeros are told apart by sign, -0 below
// +0, so that the sign a text allows is held to.
void level_extremes(const unsigned char* record, float& largest, float& smallest) {
  int from = 0;
  for (int i = 0; i < kPoints; ++i)
    if (std::isnan(real4_at(record + 4 * i))) from = i + 1;
  if (from == kPoints) {
    largest = smallest = real4_at(record + 4 * (kPoints - 1));
    return;
  }
  largest = smallest = real4_at(record + 4 * from);
  for (int i = from + 1; i < kPoints; ++i) {
    const float x = real4_at(record + 4 * i);
    if (real4_order(x) > real4_order(largest)) largest = x;
    if (real4_order(x) < real4_order(smallest)) smallest = x;
  }
}

bool agrees(const unsigned char* record, int w, const PrintedExtremes& e, Disagreement& d) {
  float found[2];
  level_extremes(record, found[0], found[1]);
  for (int which = 0; which < 2; ++which) {
    const char(&text)[kReal8Width] = e.text[w - 1][which];
    const Real4Range allowed = real4_range(text);
    if (in_range(allowed, found[which])) continue;
    d.record = w;
    d.largest = which == 0;
    d.found = found[which];
    std::memcpy(d.text, text, sizeof d.text);
    d.allowed = allowed;
    return false;
  }
  return true;
}

// Reads the output's records in order, comparing each with its level's
// line while none has disagreed, then learns what follows them.
void read_output(Input& output, const PrintedExtremes* printed, unsigned char* room,
                 NoInputFacts& facts) {
  OutputFacts& o = facts.output;
  int whole = 0;
  for (int w = 1; w <= kOutputRecords; ++w) {
    std::int64_t got = 0;
    const unsigned char* record = output.take(room, o.record_bytes, got);
    o.size += got;
    if (got < o.record_bytes) break;
    whole = w;
    if (printed != nullptr && facts.disagreement.record == 0)
      agrees(record, w, *printed, facts.disagreement);
  }
  o.read_error = output.error();
  o.stalled = output.stalled();
  if (output.regular()) {
    o.size = output.size();
  } else if (whole == kOutputRecords) {
    o.size += output.read(room, 1);
    o.size_at_least = o.size > kOutputRecords * o.record_bytes;
  }
}

}  // namespace

int check_without_input(Input* output, Input* report, std::int64_t record_bytes, NoInputFacts& facts) {
  facts = NoInputFacts{};
  facts.output.record_bytes = record_bytes;
  std::string text;
  auto* printed = new (std::nothrow) PrintedExtremes;
  auto* room = new (std::nothrow) unsigned char[static_cast<std::size_t>(record_bytes)];
  struct Owned {
    PrintedExtremes* p;
    unsigned char* r;
    ~Owned() {
      delete p;
      delete[] r;
    }
  } owned{printed, room};
  if (printed == nullptr || room == nullptr || (output != nullptr && !output->allocated()) ||
      (report != nullptr && !report->allocated()))
    return ENOMEM;
  bool whole = false;
  if (report != nullptr) {
    facts.report_read = true;
    read_all(*report, text);
    facts.report_read_error = report->error();
    facts.report_stalled = report->stalled();
    if (facts.report_read_error == 0 && !facts.report_stalled)
      facts.report_first_bad_line = report_shape(text, *printed);
    whole = facts.report_read_error == 0 && !facts.report_stalled &&
            facts.report_first_bad_line == 0;
  }
  if (output == nullptr) return 0;
  read_output(*output, whole ? printed : nullptr, room, facts);
  // Pages a mapped file lost were read as zeros: nothing can be judged.
  return output->lost() ? EIO : 0;
}

}  // namespace check
