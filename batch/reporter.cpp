#include "reporter.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace batch {

namespace {

// Back to the start of the line and clear it: the one way the progress
// line is taken away.
constexpr std::string_view kClearLine = "\r\033[K";

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// All of text to fd, as far as it goes: a closed or broken stream loses
// the text and nothing else.
void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

Tally count_outcomes(const std::vector<File>& files) {
  Tally t;
  for (const File& f : files) {
    if (f.duplicate) continue;  // counted with its first
    switch (f.outcome) {
      case Outcome::converted: ++t.converted; break;
      case Outcome::skipped: ++t.skipped; break;
      case Outcome::failed: ++t.failed; break;
      case Outcome::pending:
      case Outcome::not_done: ++t.not_done; break;
    }
  }
  return t;
}

std::string format_progress(int done, int total, int failed, double seconds) {
  char text[160];
  const double rate = seconds > 0 ? done / seconds : 0;
  if (rate <= 0) {
    std::snprintf(text, sizeof text, "%d/%d done, %d failed", done, total, failed);
  } else {
    const long left = static_cast<long>((total - done) / rate + 0.5);
    std::snprintf(text, sizeof text, "%d/%d done, %d failed, %.1f files/s, %ld:%02ld left", done,
                  total, failed, rate, left / 60, left % 60);
  }
  return text;
}

std::string format_summary(const std::vector<File>& files) {
  const Tally t = count_outcomes(files);
  std::string text = "converted " + std::to_string(t.converted) + ", skipped " + std::to_string(t.skipped) +
                     ", failed " + std::to_string(t.failed);
  if (t.not_done > 0) text += ", not done " + std::to_string(t.not_done);
  text += '\n';
  for (const File& f : files)
    if (f.outcome == Outcome::failed && !f.duplicate) text += "failed: " + f.path + " (" + f.reason.text() + ")\n";
  return text;
}

Reporter::Reporter(int err, bool progress) : err_(err), progress_(progress), start_(now()) {}

void Reporter::set_total(int total) {
  std::lock_guard lock(mutex_);
  total_ = total;
}

void Reporter::result(const File& file) {
  std::lock_guard lock(mutex_);
  ++done_;
  if (file.outcome != Outcome::failed) return;
  ++failed_;
  std::string text = "kelvoran-batch: FAILED: " + file.path + ": " + file.reason.text();
  if (!file.reason.kept.empty()) text += " (" + file.reason.kept + ")";
  write_line(text);
}

void Reporter::say(const std::string& text) {
  std::lock_guard lock(mutex_);
  write_line("kelvoran-batch: " + text);
}

void Reporter::say(const Reason& reason) { say(reason.text()); }

void Reporter::set_activity(const std::string& text) {
  std::lock_guard lock(mutex_);
  activity_ = text;
}

std::string Reporter::progress_text() const {
  std::string text = format_progress(done_, total_, failed_, elapsed());
  if (!activity_.empty()) text += ", " + activity_;
  return text;
}

double Reporter::elapsed() const { return now() - start_; }

void Reporter::write_line(const std::string& text) {
  std::string all;
  if (progress_ && drawn_) all = kClearLine;
  all += text;
  all += '\n';
  if (progress_ && drawn_) all += progress_text();
  write_all(err_, all);
}

int Reporter::redraw(bool force) {
  std::lock_guard lock(mutex_);
  if (!progress_) return -1;
  const double period = 1.0 / kRedrawsPerSecond;
  const double t = now();
  if (!force && drawn_ && t - last_draw_ < period) return static_cast<int>((last_draw_ + period - t) * 1000) + 1;
  write_all(err_, std::string(kClearLine) + progress_text());
  drawn_ = true;
  last_draw_ = t;
  return static_cast<int>(period * 1000);
}

void Reporter::finish() {
  std::lock_guard lock(mutex_);
  if (progress_ && drawn_) write_all(err_, kClearLine);
  drawn_ = false;
}

bool Reporter::summary(std::FILE* out, const std::vector<File>& files) {
  const std::string text = format_summary(files);
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  return std::fflush(out) == 0 && written && !std::ferror(out);
}

}  // namespace batch
