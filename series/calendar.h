// Times of a model run: minutes since 0001-01-01T00:00 in the proleptic
// Gregorian calendar (every year by today's leap-year rule), exact for
// every year from 1 to 9999, the years a four-digit file name can carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace series {

using Minutes = std::int64_t;

struct CivilTime {
  int year, month, day, hour, minute;
};

inline constexpr int kFirstYear = 1;
inline constexpr int kLastYear = 9999;

// Days from 0001-01-01 to the given date (a valid date).
std::int64_t days_from_civil(int year, int month, int day);
int days_in_month(int year, int month);

Minutes to_minutes(const CivilTime& t);
CivilTime to_civil(Minutes m);

// "2025-01-01T00", "2025-01-01T06:30", or a date alone ("2025-01-01", the
// day's start); nothing else.
std::optional<Minutes> parse_start(std::string_view text);

// A whole number with a unit: mn (minutes), hr or h (hours), dy or d
// (days); at most 366 days.
std::optional<Minutes> parse_step(std::string_view text);

// "2025-01-01T06" (":30" added when the minute is not 0), for messages.
std::string iso_text(Minutes m);
// GrADS's absolute time: "06Z01jan2025", or "06:30Z01jan2025".
std::string grads_time(Minutes m);
// GrADS's increment: "1dy", "6hr" or "30mn", the largest unit that fits.
std::string grads_increment(Minutes step);

}  // namespace series
