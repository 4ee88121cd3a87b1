// The parts of kelvoran-series, in memory: its calendar, the names of a
// run's outputs, the walk to the last one, the descriptor it writes and
// how it writes it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "calendar.h"
#include "descriptor.h"
#include "files.h"
#include "host.h"
#include "name_template.h"
#include "publish.h"
#include "scan.h"

namespace {

using namespace series;

// value() throws on a refused text, so a bad literal in a case fails the test rather than passing
// unnoticed.
Minutes at(const char* iso) { return parse_start(iso).value(); }

// Every day from 1582 to 2500, counted one after another with the leap
// rule written out, against the calendar's closed formulas both ways.
TEST(SeriesCalendar, CountsEveryDayAsASequentialCalendarDoes) {
  // An independent count: the loops below add one per day, so any day that days_from_civil skips
  // or doubles shows up.
  std::int64_t day = days_from_civil(1582, 1, 1);
  EXPECT_EQ(days_from_civil(1970, 1, 1), 719162);  // the Unix epoch's day from 0001-01-01
  // Day numbers count from 0001-01-01 as day 0.
  EXPECT_EQ(days_from_civil(1, 1, 1), 0);
  for (int y = 1582; y <= 2500; ++y) {
    // Gregorian rule: 2000 and 2400 are leap years, 1900 and 2100 are not.
    const bool leap = y % 400 == 0 || (y % 4 == 0 && y % 100 != 0);
    const int lengths[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int m = 1; m <= 12; ++m)
      for (int d = 1; d <= lengths[m - 1]; ++d, ++day) {
        ASSERT_EQ(days_from_civil(y, m, d), day) << y << "-" << m << "-" << d;
        // Minutes count from the start of day 0, so day*1440 plus 1439 is the day's last minute;
        // for 1970-01-01 that is 719162*1440+1439, and to_civil must still give that date at
        // 23:59, not the next day.
        const CivilTime c = to_civil(day * 1440 + 23 * 60 + 59);
        ASSERT_TRUE(c.year == y && c.month == m && c.day == d && c.hour == 23 && c.minute == 59)
            << y << "-" << m << "-" << d;
      }
  }
}

TEST(SeriesCalendar, StartsAndSteps) {
  const struct {
    const char* text;
    const char* iso;  // as read back, or null: refused
    const char* grads;
  } starts[] = {
      {"2025-01-01T00", "2025-01-01T00", "00Z01jan2025"},
      {"2024-02-29T18", "2024-02-29T18", "18Z29feb2024"},
      {"2000-02-29T06:30", "2000-02-29T06:30", "06:30Z29feb2000"},
      {"1999-12-31", "1999-12-31T00", "00Z31dec1999"},
      {"0001-01-01T00", "0001-01-01T00", "00Z01jan0001"},
      {"2023-02-29T00", nullptr, ""}, {"1900-02-29T00", nullptr, ""}, {"2025-13-01T00", nullptr, ""},
      {"2025-04-31T00", nullptr, ""}, {"2025-01-01T24", nullptr, ""}, {"2025-01-01T00:60", nullptr, ""},
      {"2025-01-01T6", nullptr, ""},  {"2025-01-01 00", nullptr, ""},  {"2025-01-01T00Z", nullptr, ""},
      {"0000-01-01T00", nullptr, ""}, {"25-01-01T00", nullptr, ""},    {"", nullptr, ""},
  };
  // Refused are impossible dates (1900-02-29 too, as 1900 is no leap year), hour 24, minute 60, a
  // one-digit hour, a blank or trailing Z, year 0000, a two-digit year and an empty text; a date
  // alone reads as T00.
  for (const auto& s : starts) {
    const auto t = parse_start(s.text);
    ASSERT_EQ(t.has_value(), s.iso != nullptr) << s.text;
    if (!t) continue;
    EXPECT_EQ(iso_text(*t), s.iso);
    EXPECT_EQ(grads_time(*t), s.grads);
  }
  const struct {
    const char* text;
    Minutes minutes;  // 0: refused
    const char* grads;
  } steps[] = {
      {"6h", 360, "6hr"},   {"6hr", 360, "6hr"},  {"30mn", 30, "30mn"},    {"90mn", 90, "90mn"},
      {"1d", 1440, "1dy"},  {"2dy", 2880, "2dy"}, {"25hr", 1500, "25hr"},  {"48h", 2880, "2dy"},
      {"366dy", 527040, "366dy"}, {"367dy", 0, ""}, {"527041mn", 0, ""},   {"0h", 0, ""},
      {"-6h", 0, ""},       {"+6h", 0, ""},       {"6", 0, ""},            {"6 h", 0, ""},
      {"h", 0, ""},         {"6hours", 0, ""},    {"6mo", 0, ""},          {"99999999999999999999h", 0, ""},
  };
  // value_or(0) lets a refused step compare with 0; steps above 366 days, 527040 minutes, are
  // refused, as is an overflowing digit string, and 48h is written back as 2dy while 25hr stays in
  // hours.
  for (const auto& s : steps) {
    const auto m = parse_step(s.text);
    EXPECT_EQ(m.value_or(0), s.minutes) << s.text;
    if (m) {
      EXPECT_EQ(grads_increment(*m), s.grads) << s.text;
    }
  }
}

TEST(SeriesTemplate, NamesOfTimes) {
  const struct {
    const char* tmpl;
    const char* start;
    const char* time;
    const char* name;
  } cases[] = {
      {"converted/%y4/%m2/%d2/t%h2.dat", "2025-01-01T00", "2025-01-02T18", "converted/2025/01/02/t18.dat"},
      {"%y4%m2%d2%h2%n2.dat", "2024-02-28T23:30", "2024-02-29T00:45", "202402290045.dat"},
      {"%y4-%m2-%d2.dat", "2024-12-31T00", "2025-01-01T00", "2025-01-01.dat"},
      {"f%f3.dat", "2025-01-01T00", "2025-01-01T06", "f006.dat"},
      {"f%f3.dat", "2025-01-01T00", "2025-03-04T12", "f1500.dat"},
      {"f%f2.dat", "2025-01-01T12", "2025-01-05T17:30", "f101.dat"},
      {"run%f2/%h2.dat", "2025-01-01T00", "2025-01-01T00", "run00/00.dat"},
      {"plain.dat", "2025-01-01T00", "2025-01-03T00", "plain.dat"},
  };
  // %f counts whole hours from the start and widens past its digits: 2025-01-01T00 to
  // 2025-03-04T12 is 62 days and 12 hours, 1500 hours, so f1500; 2025-01-01T12 to 2025-01-05T17:30
  // is 101.5 hours, shown as f101.
  for (const auto& c : cases) {
    std::string bad;
    const auto names = NameTemplate::parse(c.tmpl, bad);
    ASSERT_TRUE(names) << c.tmpl << ": " << bad;
    EXPECT_EQ(names->expand(at(c.time), at(c.start)), c.name) << c.tmpl;
  }
  const struct {
    const char* tmpl;
    const char* bad;
  } refused[] = {{"t%y2.dat", "%y2"}, {"t%h1.dat", "%h1"}, {"t%%.dat", "%%."}, {"t.dat%", "%"},
                 {"t%f4", "%f4"}};
  // bad receives the text at the refused token: %%. for t%%.dat, and a lone % when it ends the
  // template.
  for (const auto& r : refused) {
    std::string bad;
    EXPECT_FALSE(NameTemplate::parse(r.tmpl, bad)) << r.tmpl;
    EXPECT_EQ(bad, r.bad) << r.tmpl;
  }
}

// What the search is given: the pattern of the names, the bound of the
// times a found name can be, and the directory before the first token.
TEST(SeriesTemplate, PatternsBoundsAndFixedDirectories) {
  const struct {
    const char* tmpl;
    const char* pattern;
    const char* fixed;
    const char* path;
    bool name;          // path is one of the template's names
    const char* bound;  // or null: none
  } cases[] = {
      {"c/%y4/%m2/t%h2.dat", "c/[0-9][0-9][0-9][0-9]/[0-9][0-9]/t[0-9][0-9].dat", "c",
       "c/2025/02/t06.dat", true, "2026-01-01T00"},
      {"a*b[1]/x?/%f3.dat", "a\\*b\\[1]/x\\?/[0-9][0-9][0-9]*.dat", "a*b[1]/x?", "a*b[1]/x?/1500.dat",
       true, "2025-03-04T13"},
      {"/%y4", "/[0-9][0-9][0-9][0-9]", "/", "/9999", true, nullptr},
      {"%y4/f%f2.dat", "[0-9][0-9][0-9][0-9]/f[0-9][0-9]*.dat", "", "2025/f07.dat", true, "2025-01-01T08"},
      {"t%h2.dat", "t[0-9][0-9].dat", "", "t18x.dat", false, nullptr},
      {"%y4/%f2.dat", "[0-9][0-9][0-9][0-9]/[0-9][0-9]*.dat", "", "2025/0x.dat", false, nullptr},
      {"x/y.dat", "x/y.dat", "x", "x/y.dat", true, nullptr},
  };
  // Each token digit becomes [0-9], %f tokens add * as they can outgrow their width, and *, [ and
  // ? in literal text are escaped; the fixed directory is the literal part before the first token,
  // / for the root, empty when a token is in the first component.
  for (const auto& c : cases) {
    std::string bad;
    const auto names = NameTemplate::parse(c.tmpl, bad);
    ASSERT_TRUE(names) << c.tmpl;
    EXPECT_EQ(names->glob_pattern(), c.pattern) << c.tmpl;
    EXPECT_EQ(names->fixed_directory(), c.fixed) << c.tmpl;
    std::optional<Minutes> bound;
    // read_bound says whether the path is one of the template's names and sets an exclusive bound
    // on its time: the end of the named year for c/2025/02/t06.dat, and for %f the start plus the
    // hours plus one, so 1500 gives 2025-03-04T13.
    EXPECT_EQ(names->read_bound(c.path, at("2025-01-01T00"), bound), c.name) << c.path;
    if (!c.name) continue;
    // The bound past 9999-12-31T23:59 is compared as minutes rather than through iso_text.
    if (c.bound == nullptr && std::string(c.path) == "/9999")
      EXPECT_EQ(bound.value_or(0), to_minutes({9999, 12, 31, 23, 59}) + 1);
    else if (c.bound == nullptr)
      EXPECT_FALSE(bound) << c.path;
    else
      EXPECT_EQ(iso_text(bound.value_or(0)), c.bound) << c.path;
  }
}

// The walk to the last output found: where it ends, the gaps it spans,
// and the templates that cannot tell two times apart.
TEST(SeriesTemplate, WalkEndsAtTheLastOutputFound) {
  // A limit no case in the table reaches, so only the found names decide where those walks end.
  const Minutes never = to_minutes({9999, 12, 31, 23, 59});
  const struct {
    const char* what;
    const char* tmpl;
    const char* step;
    std::vector<std::string> found;
    int names;
    const char* alike;  // the time named like the one before, or null
  } cases[] = {
      {"a dated tree", "%y4/%m2/%d2/t%h2", "6h", {"2025/01/01/t00", "2025/01/02/t18"}, 8, nullptr},
      {"the start missing", "%y4/%m2/%d2/t%h2", "6h", {"2025/01/01/t06"}, 2, nullptr},
      {"a day's hours, then they repeat", "t%h2", "6h", {"t00", "t06", "t12", "t18"}, 4, nullptr},
      {"a name off the time axis", "t%h2", "6h", {"t06", "t03"}, 2, nullptr},
      {"nothing found", "%y4/%m2/%d2/t%h2", "6h", {}, 0, nullptr},
      {"forecast hours", "f%f3", "3h", {"f000", "f003", "f120"}, 41, nullptr},
      {"hours for half-hourly times", "%y4%m2%d2%h2", "30mn", {"2025010100", "2025010101"}, 1,
       "2025-01-01T00:30"},
      {"45 minutes apart, hour names", "t%h2", "45mn", {"t06"}, 0, "2025-01-01T00:45"},
      {"daily names of 6-hourly times", "%y4%m2%d2", "6h", {"20250101"}, 1, "2025-01-01T06"},
      {"one name for all", "plain", "1d", {"plain"}, 1, "2025-01-02T00"},
  };
  // The walk runs from the start, over gaps, to the last found time: t00 on the first day to t18
  // on the second at 6h gives 8 names, f120 at 3h gives 41, and a found name no step makes, like
  // t03, is ignored; alike marks the first time named like the one before.
  for (const auto& c : cases) {
    std::string bad;
    const auto names = NameTemplate::parse(c.tmpl, bad);
    const Walk w = walk_names(*names, at("2025-01-01T00"), parse_step(c.step).value(), never,
                              {c.found.begin(), c.found.end()});
    EXPECT_EQ(w.names.size(), static_cast<std::size_t>(c.names)) << c.what;
    EXPECT_EQ(w.alike, c.alike != nullptr) << c.what;
    if (c.alike) {
      EXPECT_EQ(iso_text(w.alike_time), c.alike) << c.what;
    }
  }
  // The limit ends a walk whose outputs lie beyond it.
  std::string bad;
  const auto names = NameTemplate::parse("%y4/%m2/%d2/t%h2", bad);
  // The only output lies past the 2025-01-02T00 limit, so the walk gives no names.
  const Walk w = walk_names(*names, at("2025-01-01T00"), 360, at("2025-01-02T00"), {"2025/01/05/t00"});
  EXPECT_EQ(w.names.size(), 0u);
}

TEST(SeriesDescriptor, MadeFromTheOneFileDescriptor) {
  const std::string ctl =
      "* a comment\nDSET ^out.dat\ntitle t\nundef -9.99e33\noptions big_endian yrev\n"
      "xdef 1 linear 1 1\ntdef 1 linear 00z01jan2000 1dy\nvars 0\nendvars\n";
  // The axis: the dset text, 8 times, a start of 2024-12-31T18:30, a 90-minute step and the
  // command for the made-by line.
  const RunAxis axis{"^%y4/t%h2.dat", 8, at("2024-12-31T18:30"), 90, "kelvoran-series -o r.ctl"};
  std::string missing;
  // The made-by line comes first; dset, spelled DSET in the input, and tdef are replaced in lower
  // case; template joins the options, which move right after dset; other lines keep their order.
  EXPECT_EQ(compose_descriptor(ctl, axis, missing),
            "* made by: kelvoran-series -o r.ctl\n* a comment\ndset ^%y4/t%h2.dat\n"
            "options template big_endian yrev\ntitle t\nundef -9.99e33\nxdef 1 linear 1 1\n"
            "tdef 8 linear 18:30Z31dec2024 90mn\nvars 0\nendvars\n");
  EXPECT_EQ(missing, "");
  // Without an options line, the template's comes after dset.
  EXPECT_EQ(compose_descriptor("dset x\ntdef 1 linear 00z01jan2000 1dy", axis, missing),
            "* made by: kelvoran-series -o r.ctl\ndset ^%y4/t%h2.dat\noptions template big_endian\n"
            "tdef 8 linear 18:30Z31dec2024 90mn\n");
  // Text lacking dset or tdef gives no descriptor, and missing names the absent keyword.
  for (const auto& [text, line] : {std::pair{"dset x\n", "tdef"}, {"tdef 1\n", "dset"}}) {
    EXPECT_EQ(compose_descriptor(text, axis, missing), "") << text;
    EXPECT_EQ(missing, line);
  }
}

TEST(SeriesDescriptor, CommandLineAsACommentLine) {
  const struct {
    std::vector<const char*> args;
    const char* line;
  } cases[] = {
      {{"-o", "c/run.ctl", "--step=6h", "c/%y4/t%h2.dat"}, "kelvoran-series -o c/run.ctl --step=6h 'c/%y4/t%h2.dat'"},
      {{"-o", "my run.ctl", "it's"}, "kelvoran-series -o 'my run.ctl' 'it'\\''s'"},
      {{"-o", "", "a\nb\\'c"}, "kelvoran-series -o '' $'a\\x0ab\\x5c\\x27c'"},
  };
  // Only the program's last path component is kept; arguments holding %, a blank or a quote go in
  // single quotes with an inner quote as '\'', an empty one as '', and a newline or backslash
  // turns the argument into $'...' with \xNN escapes.
  for (const auto& c : cases) {
    std::vector<const char*> argv = {"./kelvoran-series"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(quoted_command(static_cast<int>(argv.size()), argv.data()), c.line);
  }
}

// dset relative to the descriptor's directory, through symbolic links.
TEST(SeriesDescriptor, DsetRelativeToTheDescriptor) {
  TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir.file("run/converted"));
  fs::create_directories(dir.file("ctl"));
  // linked is a symbolic link to run/converted, so the cases reach one directory by two paths.
  fs::create_directory_symlink(dir.file("run/converted"), dir.file("linked"));
  const struct {
    std::string descriptor, fixed, dset;
  } cases[] = {
      {"run/converted/r.ctl", "run/converted", "^%y4/t%h2.dat"},
      {"ctl/r.ctl", "run/converted", "^../run/converted/%y4/t%h2.dat"},
      {"linked/r.ctl", "run/converted", "^%y4/t%h2.dat"},
      {"run/r.ctl", "linked", "^converted/%y4/t%h2.dat"},
  };
  // The result is ^ and the template's path from the descriptor's directory with links resolved on
  // both sides: linked/r.ctl lies in run/converted itself, and a fixed directory of linked is read
  // as run/converted.
  for (const auto& c : cases) {
    int error = 0;
    EXPECT_EQ(relative_dset(dir.file(c.descriptor), dir.file(c.fixed + "/%y4/t%h2.dat"), dir.file(c.fixed), error),
              c.dset) << c.descriptor;
  }
  int error = 0;
  // A descriptor directory that does not exist gives an empty result and ENOENT in error.
  EXPECT_EQ(relative_dset(dir.file("none/r.ctl"), "t%h2", "", error), "");
  EXPECT_EQ(error, ENOENT);
}

// A descriptor is written whole or not at all: a failed write leaves no
// file and no temporary name, and an existing one is kept unless replaced.
TEST(SeriesPublish, WholeOrNotAtAll) {
  TempDir dir;
  const std::string path = dir.file("run.ctl");
  auto entries = [&] {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++n;
    return n;
  };
  // Every write fails as on a full disk, and publish returns that errno.
  host_calls.fwrite = [](const void*, std::size_t, std::size_t, std::FILE*) -> std::size_t {
    errno = ENOSPC;
    return 0;
  };
  EXPECT_EQ(publish(path, "dset x\n", false), ENOSPC);
  // Restored before the later publishes, which must write for real.
  host_calls = host_calls_libc;
  // No entry at all: the failed publish left neither the descriptor nor a temporary name.
  EXPECT_EQ(entries(), 0);
  EXPECT_EQ(publish(path, "first\n", false), 0);
  // Without replace, an existing descriptor gives EEXIST and keeps its text; with it the text is
  // swapped, and the single entry shows no temporary is left.
  EXPECT_EQ(publish(path, "second\n", false), EEXIST);
  EXPECT_EQ(read_file(path), "first\n");
  EXPECT_EQ(publish(path, "third\n", true), 0);
  EXPECT_EQ(read_file(path), "third\n");
  EXPECT_EQ(entries(), 1);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // umask is read only by setting it, so it is set to 0 and put back; with a mask of 022 the
  // expected mode is 0644.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << "made like any new file, readable by the run's users";
}

}  // namespace
