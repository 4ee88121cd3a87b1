/*
 * Converts between civil dates and minutes since 0001-01-01T00:00, and reads and writes the text
 * forms of times and steps. days_from_civil and to_civil are inverse day counts over 400-year eras
 * whose years start in March, and to_minutes and to_civil build on them. parse_start and
 * parse_step turn command-line text into minutes, validating every field. iso_text and grads_time
 * render a time through to_civil, and grads_increment renders a step in the largest unit that
 * divides it.
 */
#include "calendar.h"

#include <charconv>
#include <cstdio>

namespace series {

namespace {

constexpr Minutes kMinutesPerDay = 24 * 60;
// 366 days is 527040 minutes, the bound on any step.
constexpr Minutes kLongestStep = 366 * kMinutesPerDay;

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Reads exactly `width` digits at `at`, moving past them.
std::optional<int> digits(std::string_view text, std::size_t& at, std::size_t width) {
  // Checked before reading, so a short text fails instead of being read past its end.
  if (at + width > text.size()) return std::nullopt;
  int v = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return std::nullopt;
    // Callers read 2 or 4 digits, so v stays at most 9999.
    v = v * 10 + (c - '0');
  }
  at += width;
  return v;
}

bool expect(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

}  // namespace

int days_in_month(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must be 1 to 12; parse_start checks that before calling this.
  return month == 2 && leap(year) ? 29 : kDays[month - 1];
}

// Counted in 400-year eras of 146097 days, with March as the first month
// of the year, so that the leap day falls at a year's end.
std::int64_t days_from_civil(int year, int month, int day) {
  // January and February count as the last months of the previous year; for example, 2024-02-29
  // uses y = 2023.
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = y / 400;  // y >= 0 for every year from 1
  const std::int64_t yoe = y - era * 400;
  // Months are indexed 0 for March to 11 for February, and (153 * index + 2) / 5 gives the days
  // before each; 2024-02-29 has index 11, (1683 + 2) / 5 = 337, and doy 337 + 28 = 365, the last
  // day.
  const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For example, 0001-01-01 gives y = 0, doy = (1530 + 2) / 5 = 306 and a result of 0.
  return era * 146097 + doe - 306;  // 0000-03-01 is day -306 of 0001-01-01
}

Minutes to_minutes(const CivilTime& t) {
  return days_from_civil(t.year, t.month, t.day) * kMinutesPerDay + t.hour * 60 + t.minute;
}

CivilTime to_civil(Minutes m) {
  // For m of 0 or more, / and % split it into whole days and the minute of the day.
  const std::int64_t days = m / kMinutesPerDay + 306;
  const int minute_of_day = static_cast<int>(m % kMinutesPerDay);
  const std::int64_t era = days / 146097;
  const std::int64_t doe = days - era * 146097;
  // The subtractions remove the leap days counted up to doe, making each year 365 days: doe 1460,
  // the leap day ending the fourth year, gives (1460 - 1) / 365 = 3.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the next civil year, undoing the shift of days_from_civil.
  const int year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
  return {year, month, day, minute_of_day / 60, minute_of_day % 60};
}

std::optional<Minutes> parse_start(std::string_view text) {
  std::size_t at = 0;
  CivilTime t{};
  const auto year = digits(text, at, 4);
  if (!year || !expect(text, at, '-')) return std::nullopt;
  const auto month = digits(text, at, 2);
  if (!month || !expect(text, at, '-')) return std::nullopt;
  const auto day = digits(text, at, 2);
  if (!day) return std::nullopt;
  t = {*year, *month, *day, 0, 0};
  // Anything after the date must be T and two hour digits, then optionally a colon and two minute
  // digits.
  if (at < text.size()) {
    const auto hour = expect(text, at, 'T') ? digits(text, at, 2) : std::nullopt;
    if (!hour) return std::nullopt;
    t.hour = *hour;
    if (at < text.size()) {
      const auto minute = expect(text, at, ':') ? digits(text, at, 2) : std::nullopt;
      if (!minute) return std::nullopt;
      t.minute = *minute;
    }
  }
  // Trailing text, year 0000, a day past the month's end such as 2023-02-29, hour 24 or minute 60
  // all fail; the month is checked before days_in_month indexes its table.
  if (at != text.size() || t.year < kFirstYear || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > days_in_month(t.year, t.month) || t.hour > 23 || t.minute > 59)
    return std::nullopt;
  return to_minutes(t);
}

std::optional<Minutes> parse_step(std::string_view text) {
  std::int64_t n = 0;
  // Empty text fails in from_chars before text.front() is read; the sign and n <= 0 checks catch
  // "-0", and n is bounded before the multiplication below.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (error != std::errc() || end == text.data() || text.front() == '-' || n <= 0 ||
      n > kLongestStep)
    return std::nullopt;
  // The unit is whatever follows the digits, matched exactly and case-sensitively; no unit leaves
  // per at 0 and fails.
  const std::string_view unit(end, text.data() + text.size() - end);
  Minutes per = 0;
  if (unit == "mn") per = 1;
  if (unit == "hr" || unit == "h") per = 60;
  if (unit == "dy" || unit == "d") per = kMinutesPerDay;
  // Bounds the product too: 8784hr is 527040 minutes and passes, while 8785hr is 527100 and fails.
  if (per == 0 || n * per > kLongestStep) return std::nullopt;
  return n * per;
}

std::string iso_text(Minutes m) {
  const CivilTime t = to_civil(m);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d", t.year, t.month, t.day, t.hour);
  std::string s = text;
  if (t.minute != 0) {
    std::snprintf(text, sizeof text, ":%02d", t.minute);
    s += text;
  }
  return s;
}

std::string grads_time(Minutes m) {
  static constexpr const char* kMonths[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                              "jul", "aug", "sep", "oct", "nov", "dec"};
  const CivilTime t = to_civil(m);
  char text[40];
  // to_civil gives months 1 to 12, hence kMonths[t.month - 1].
  if (t.minute == 0)
    std::snprintf(text, sizeof text, "%02dZ%02d%s%04d", t.hour, t.day, kMonths[t.month - 1], t.year);
  else
    std::snprintf(text, sizeof text, "%02d:%02dZ%02d%s%04d", t.hour, t.minute, t.day,
                  kMonths[t.month - 1], t.year);
  return text;
}

std::string grads_increment(Minutes step) {
  // Tried from the largest unit down: 1440 gives 1dy, 360 gives 6hr and 90 gives 90mn.
  if (step % kMinutesPerDay == 0) return std::to_string(step / kMinutesPerDay) + "dy";
  if (step % 60 == 0) return std::to_string(step / 60) + "hr";
  return std::to_string(step) + "mn";
}

}  // namespace series
