/*
 * Turns files' outcomes into the run's account: counts per outcome, a text or JSON summary, a JSON
 * line per finished file, and the progress line. Reporter guards every write to the error
 * descriptor with one mutex. Once a progress line is drawn, each later line clears it first and
 * redraws it afterwards, so it stays at the bottom. redraw paces itself and returns the delay
 * until the next draw, which run_pool passes to poll as a timeout. finish clears the line for the
 * end. summary is static and takes no lock.
 */
#include "reporter.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "json_line.h"

namespace batch {

namespace {

// Back to the start of the line and clear it: the one way the progress
// line is taken away.
constexpr std::string_view kClearLine = "\r\033[K";

// Monotonic, so elapsed time and redraw pacing do not move when the wall clock is changed.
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
    // A write of zero bytes, or an error other than EINTR, drops whatever is left. A partial write
    // goes round again with the rest.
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
      case Outcome::replaced: ++t.replaced; break;
      case Outcome::verified: ++t.verified; break;
      case Outcome::differs: ++t.differs; break;
      case Outcome::missing: ++t.missing; break;
      // A file still pending, such as one a stopped pool never reached, is counted as not done
      // just as a file already marked not_done is.
      case Outcome::pending:
      case Outcome::not_done: ++t.not_done; break;
    }
  }
  return t;
}

const char* outcome_word(Outcome outcome) {
  switch (outcome) {
    case Outcome::converted: return "converted";
    case Outcome::skipped: return "skipped";
    case Outcome::failed: return "failed";
    case Outcome::replaced: return "replaced";
    case Outcome::verified: return "verified";
    case Outcome::differs: return "differs";
    case Outcome::missing: return "missing";
    // Reached by pending and not_done alike.
    default: return "not done";
  }
}

namespace {

// What follows the name on a file's line of the account, and its JSON
// reason: why it failed (what was kept is said on standard error), or the
// first difference, with where a replaced pair was kept.
std::string reason_of(const File& f) {
  // Only a replaced file gets its kept path here; a failed file's kept path is said on standard
  // error by result instead.
  if (f.outcome != Outcome::replaced || f.reason.kept.empty()) return f.reason.text();
  return f.reason.text() + "; " + f.reason.kept;
}

std::string counts_text(const Tally& t, bool check) {
  if (check)
    return "verified " + std::to_string(t.verified) + ", differs " + std::to_string(t.differs) + ", missing " +
           std::to_string(t.missing);
  // The text form has no not_done count: format_summary appends it only when it is above zero. The
  // JSON form always carries it.
  return "converted " + std::to_string(t.converted) + ", skipped " + std::to_string(t.skipped) + ", failed " +
         std::to_string(t.failed) + ", replaced " + std::to_string(t.replaced);
}

std::string counts_json(const Tally& t, bool check) {
  if (check) return json_summary_line({{"verified", t.verified}, {"differs", t.differs}, {"missing", t.missing},
                                       {"not_done", t.not_done}});
  return json_summary_line({{"converted", t.converted}, {"skipped", t.skipped}, {"failed", t.failed},
                            {"replaced", t.replaced}, {"not_done", t.not_done}});
}

std::string in_outdir(const AccountStyle& style, const std::string& name) {
  // A file with no output or report name stays empty rather than becoming "OUTDIR/".
  return name.empty() ? "" : style.outdir + "/" + name;
}

}  // namespace

std::string format_result_json(const File& file, const AccountStyle& style) {
  // Any other outcome gets an empty reason.
  const bool with_reason = file.outcome == Outcome::failed || file.outcome == Outcome::replaced ||
                           file.outcome == Outcome::differs;
  const std::string reason = with_reason ? reason_of(file) : "";
  return json_result_line({file.path, in_outdir(style, file.output), in_outdir(style, file.report),
                           outcome_word(file.outcome), reason, file.seconds});
}

std::string format_progress(int done, int total, int failed, double seconds) {
  char text[160];
  const double rate = seconds > 0 ? done / seconds : 0;
  // With no time elapsed or nothing done yet, the rate is 0, so no rate or estimate is shown.
  if (rate <= 0) {
    std::snprintf(text, sizeof text, "%d/%d done, %d failed", done, total, failed);
  } else {
    // Rounded to whole seconds. For example, 30 of 100 done in 12 s gives a rate of 2.5 files/s;
    // 70/2.5 + 0.5 = 28.5 becomes 28, shown as "0:28 left".
    const long left = static_cast<long>((total - done) / rate + 0.5);
    std::snprintf(text, sizeof text, "%d/%d done, %d failed, %.1f files/s, %ld:%02ld left", done,
                  total, failed, rate, left / 60, left % 60);
  }
  return text;
}

std::string format_summary(const std::vector<File>& files, const AccountStyle& style) {
  const Tally t = count_outcomes(files);
  if (style.json) return counts_json(t, style.check);
  std::string text = counts_text(t, style.check);
  if (t.not_done > 0) text += ", not done " + std::to_string(t.not_done);
  text += '\n';
  for (const File& f : files) {
    if (f.duplicate) continue;
    if (f.outcome == Outcome::failed || f.outcome == Outcome::replaced || f.outcome == Outcome::differs)
      text += std::string(outcome_word(f.outcome)) + ": " + f.path + " (" + reason_of(f) + ")\n";
    else if (f.outcome == Outcome::missing)
      text += "missing: " + f.path + "\n";
  }
  return text;
}

Reporter::Reporter(int err, bool progress) : err_(err), progress_(progress), start_(now()) {}

void Reporter::set_total(int total) {
  std::lock_guard lock(mutex_);
  total_ = total;
}

void Reporter::set_style(const AccountStyle& style, std::FILE* out) {
  std::lock_guard lock(mutex_);
  style_ = style;
  out_ = out;
}

void Reporter::result(const File& file) {
  std::lock_guard lock(mutex_);
  // Every result advances the progress count, whatever its outcome.
  ++done_;
  if (style_.json && out_ != nullptr) {
    const std::string line = format_result_json(file, style_);
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fflush(out_);
  }
  // Only failures are said on standard error; other outcomes only count.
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
  // The clear, the line and the redrawn progress line go out in one write_all call, so the
  // progress line is back under the new line.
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
  // Not forced and drawn less than a period ago: returns the time left, plus 1 ms so that poll
  // wakes just after the draw is due. For example, 100 ms after a draw this is 150 + 1 = 151.
  if (!force && drawn_ && t - last_draw_ < period) return static_cast<int>((last_draw_ + period - t) * 1000) + 1;
  write_all(err_, std::string(kClearLine) + progress_text());
  drawn_ = true;
  last_draw_ = t;
  // A full period until the next draw is due: 250 ms at 4 redraws a second.
  return static_cast<int>(period * 1000);
}

void Reporter::finish() {
  std::lock_guard lock(mutex_);
  if (progress_ && drawn_) write_all(err_, kClearLine);
  // From here on, lines are written without clearing or redrawing a progress line.
  drawn_ = false;
}

bool Reporter::summary(std::FILE* out, const std::vector<File>& files, const AccountStyle& style) {
  const std::string text = format_summary(files, style);
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // True only when every byte was written, the flush succeeded and the stream has no error set.
  return std::fflush(out) == 0 && written && !std::ferror(out);
}

}  // namespace batch
