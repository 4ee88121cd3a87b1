#include "run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "problems.h"

namespace check {
namespace {

// How long a FIFO is given for a writer to open it.
constexpr int kWriterWaitMs = 3000;

// A descriptor the check opened, closed at scope end.
struct Opened {
  int fd = -1;
  struct stat st {};
  bool no_writer = false;  // a FIFO that no process opened for writing
  int error = 0;           // why it could not be opened
  Opened() = default;
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  ~Opened() {
    if (fd >= 0) close(fd);
  }
  bool usable() const { return fd >= 0 && !no_writer; }
  bool regular() const { return S_ISREG(st.st_mode); }
};

// Opens a file for reading only. A FIFO is given a little while for a
// writer, so that the check never waits for ever.
void open_read_only(const char* path, Opened& o) {
  o.fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (o.fd < 0 || fstat(o.fd, &o.st) != 0) {
    o.error = errno;
    return;
  }
  if (S_ISFIFO(o.st.st_mode)) {
    pollfd p = {o.fd, POLLIN, 0};
    int n;
    while ((n = poll(&p, 1, kWriterWaitMs)) < 0 && errno == EINTR) {
    }
    o.no_writer = n == 0;
  }
  const int flags = fcntl(o.fd, F_GETFL);
  if (flags >= 0) fcntl(o.fd, F_SETFL, flags & ~O_NONBLOCK);
}

Input input_on(const Opened& o, std::int64_t budget) {
  return Input(o.fd, o.regular(), o.regular() ? o.st.st_size : -1, budget);
}

// The header text and integers, from the first two records in the file's
// own byte order.
void read_header(Findings& f, const unsigned char* p, std::size_t n) {
  const bool little = f.order == ByteOrder::little;
  auto marker = [&](std::size_t at) { return four_bytes(p + at, !little) & kLengthMask; };
  if (n < 4) return;
  const std::uint64_t len1 = marker(0);
  if (len1 >= kHeaderTextBytes && 4 + kHeaderTextBytes <= n) {
    f.have_text = true;
    std::memcpy(f.text, p + 4, sizeof f.text);
  }
  const std::uint64_t second = 8 + len1;
  if (second + 4 > n) return;
  const std::uint64_t len2 = marker(second);
  if (len2 >= 24 && second + 4 + 24 <= n) {
    f.have_integers = true;
    for (int k = 0; k < 4; ++k)
      f.integers[k] = static_cast<std::int32_t>(four_bytes(p + second + 4 + 8 + 4 * k, !little));
  }
}

// The prediction for an input kelvoran cannot read as a file: a name it
// refuses, a name that does not exist, a file it cannot open. False when
// the input is there to be read.
bool predict_unreadable(Findings& f, const Opened& in) {
  const std::size_t length = std::strlen(f.opened);
  if (length == 0 || length > kLongestName) {
    f.exists = false;
    f.kelvoran = {true, 1, 211, kOpenInputLine, 0, 0};
    return true;
  }
  if (access(f.opened, F_OK) != 0) {
    f.exists = false;
    const MissingPrediction m = predict_missing(f.opened);
    f.kelvoran = m.kelvoran;
    f.created = m.created;
    if (m.reason == MissingReason::file_system) f.unknown = Unknown::file_system;
    if (m.reason == MissingReason::changed) f.unknown = Unknown::name_changed;
    return true;
  }
  if (in.error != 0) {
    f.open_error = in.error;
    f.kelvoran = {true, 1, in.error, kOpenInputLine, 0, 0};
    return true;
  }
  if (in.no_writer) {
    f.unknown = Unknown::fifo_without_writer;
    f.kelvoran.known = false;
    return true;
  }
  return false;
}

// Reads the input once, comparing the output and report along the way.
int read_input(Findings& f, const Opened& in, Input* out, Input* report, int wait_seconds,
               const char*& failed) {
  Input input = input_on(in, kCompleteInputBytes + kInputReadMargin);
  input.set_stall_limit(wait_seconds * 1000);
  Judgement j;
  if (const int e = judge(input, out, report, f.output.record_bytes, j); e != 0) return e;
  f.big = j.big;
  f.kelvoran = j.big.kelvoran;
  f.order = j.order;
  f.output = j.output;
  f.report_facts = j.report;
  if (j.big.stopped && !j.big.stalled) f.unknown = Unknown::read_budget;
  failed = j.big.stalled ? f.infile : j.output.stalled ? f.outfile : f.report;
  if (j.big.stalled || j.output.stalled || j.report.stalled) return ETIMEDOUT;
  const unsigned char* prefix = nullptr;
  const std::size_t n = input.prefix(prefix);
  if (f.order != ByteOrder::unknown) read_header(f, prefix, n);
  if (f.order == ByteOrder::little && in.regular()) {
    Input again(in.fd, true, in.st.st_size, 0);
    Block scratch(kLevelBytes);
    if (!again.allocated() || scratch.p == nullptr) return ENOMEM;
    walk(again, Order::little, static_cast<unsigned char*>(scratch.p), nullptr, f.little);
    f.little_walked = true;
  }
  return 0;
}

// OUTFILE and REPORT against each other, without the input.
int run_without_input(const Files& files, Findings& f, const char*& failed) {
  Opened out, report;
  open_read_only(files.out, out);
  open_read_only(files.report, report);
  f.output_open_error = out.no_writer ? ENODATA : out.error;
  f.report_open_error = report.no_writer ? ENODATA : report.error;
  NoInputFacts& n = f.without_input;
  Input output = input_on(out, kOutputRecords * f.output.record_bytes + 1);
  Input text = input_on(report, kReportReadBudget);
  output.set_stall_limit(files.wait_seconds * 1000);
  text.set_stall_limit(files.wait_seconds * 1000);
  const int e = check_without_input(out.usable() ? &output : nullptr,
                                    report.usable() ? &text : nullptr, f.output.record_bytes, n);
  failed = e != 0 || n.output.stalled ? files.out : files.report;
  if (e != 0) return e;
  if (n.output.stalled || n.report_stalled) return ETIMEDOUT;
  decide(f);
  return 0;
}

}  // namespace

int run(const Files& files, Findings& f, const char*& failed) {
  f.outfile = files.out;
  f.report = files.report;
  f.output.record_bytes = output_record_bytes();
  f.vaxio = f.output.record_bytes != kRecordBytes;
  f.no_input = files.no_input;
  if (files.no_input) return run_without_input(files, f, failed);
  static char buffer[kNameBuffer];
  static char opened[kLongestName + 1];
  const std::string_view name = opened_name(files.in, buffer);
  const std::size_t kept = name.size() <= kLongestName ? name.size() : 0;
  if (kept > 0) std::memcpy(opened, name.data(), kept);
  opened[kept] = '\0';
  f.infile = files.in;
  f.opened = opened;
  f.name_differs = name != files.in;
  failed = files.in;

  Opened out, report, in;
  if (files.out != nullptr) open_read_only(files.out, out);
  f.output_open_error = out.no_writer ? ENODATA : out.error;
  if (files.report != nullptr) open_read_only(files.report, report);
  f.report_open_error = report.no_writer ? ENODATA : report.error;
  if (name.size() > 0 && name.size() <= kLongestName) open_read_only(opened, in);
  if (!predict_unreadable(f, in)) {
    Input output = input_on(out, kOutputRecords * f.output.record_bytes + 1);
    Input text = input_on(report, kReportReadBudget);
    output.set_stall_limit(files.wait_seconds * 1000);
    text.set_stall_limit(files.wait_seconds * 1000);
    const int e = read_input(f, in, out.usable() ? &output : nullptr,
                             report.usable() ? &text : nullptr, files.wait_seconds, failed);
    if (e != 0) return e;
    f.output_compared = out.usable() && f.kelvoran.known;
  }
  decide(f);
  return 0;
}

}  // namespace check
