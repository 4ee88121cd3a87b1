// The parts of kelvoran-batch that decide before anything is touched: its
// command line, the names two files would share, and what it says at the
// end and while it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files.h"
#include "options.h"
#include "reporter.h"

namespace {

using namespace batch;

// Each row lists the arguments after the program name, the status parse_options must return, the
// message it must set when that status is not 0, and on success the jobs, output directory, file
// count and lock wait it must leave in Options. Every rejected command line returns 64. Rows with
// jobs 0 give no -j, so 0 is what Options holds when JOBS is not given. The row {"out", "-j", "2"}
// shows that after OUTDIR a dash is no longer an option: "-j" and "2" are counted as two files.
TEST(BatchOptions, CommandLines) {
  const struct {
    std::vector<const char*> args;
    int status;
    std::string message;  // why
    int jobs;
    const char* outdir;
    int files;
    // Rows that stop before this field expect -1, which is what Options holds when --lock-wait is
    // not given; rows that give 0 expect 0, so -1 and 0 stay apart.
    long lock_wait = -1;
  } cases[] = {
      {{"out", "a.dat"}, 0, "", 0, "out", 1},
      {{"-j", "1", "out", "a.dat", "b.dat"}, 0, "", 1, "out", 2},
      {{"-j1024", "out", "a.dat"}, 0, "", 1024, "out", 1},
      {{"-j", "007", "out", "a.dat"}, 0, "", 7, "out", 1},
      {{"-j", "1025", "out", "a.dat"}, 64, "JOBS must be a number from 1 to 1024: 1025", 0, nullptr, 0},
      {{"-j", "0", "out", "a.dat"}, 64, "JOBS must be a number from 1 to 1024: 0", 0, nullptr, 0},
      {{"-j", "99999999999999999999", "o", "a"}, 64,
       "JOBS must be a number from 1 to 1024: 99999999999999999999", 0, nullptr, 0},
      {{"-j", "4611686018427387904", "o", "a"}, 64,
       "JOBS must be a number from 1 to 1024: 4611686018427387904", 0, nullptr, 0},
      {{"-j", "-2", "o", "a"}, 64, "JOBS must be a number from 1 to 1024: -2", 0, nullptr, 0},
      {{"-j2x", "o", "a"}, 64, "JOBS must be a number from 1 to 1024: 2x", 0, nullptr, 0},
      {{"-j", "", "o", "a"}, 64, "JOBS must be a number from 1 to 1024: ", 0, nullptr, 0},
      {{"-j"}, 64, "-j needs a number", 0, nullptr, 0},
      {{"--jobs=2", "o", "a"}, 64, "unknown option: --jobs=2", 0, nullptr, 0},
      {{"out"}, 64, "give OUTDIR and at least one FILE", 0, nullptr, 0},
      {{}, 64, "give OUTDIR and at least one FILE", 0, nullptr, 0},
      // After "--" a leading dash is a name, and "-" alone always is.
      {{"--", "-out", "-f.dat"}, 0, "", 0, "-out", 1},
      {{"-", "a.dat"}, 0, "", 0, "-", 1},
      {{"out", "-j", "2"}, 0, "", 0, "out", 2},
      {{"--lock-wait", "0", "o", "a"}, 0, "", 0, "o", 1, 0},
      {{"--lock-wait=90", "-j2", "o", "a"}, 0, "", 2, "o", 1, 90},
      {{"--lock-wait", "1000000000", "o", "a"}, 0, "", 0, "o", 1, 1000000000},
      {{"--lock-wait", "1000000001", "o", "a"}, 64, "SECONDS must be a whole number from 0 to 1000000000: 1000000001", 0, nullptr, 0},
      {{"--lock-wait=-1", "o", "a"}, 64, "SECONDS must be a whole number from 0 to 1000000000: -1", 0, nullptr, 0},
      {{"--lock-wait=", "o", "a"}, 64, "SECONDS must be a whole number from 0 to 1000000000: ", 0, nullptr, 0},
      {{"--lock-wait"}, 64, "--lock-wait needs a number of seconds", 0, nullptr, 0},
      {{"--lock-waiting", "o", "a"}, 64, "unknown option: --lock-waiting", 0, nullptr, 0},
  };
  for (const auto& c : cases) {
    // argv is built the way main receives it: the program name first and a null pointer last. argc
    // is its size minus one, so {"out", "a.dat"} gives four slots and argc 3.
    std::vector<char*> argv = {const_cast<char*>("kelvoran-batch")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    Options o;
    std::string why;
    // A label for failure messages: the first argument followed by "...", or "(none)" for an empty
    // row.
    const std::string what = c.args.empty() ? "(none)" : std::string(c.args[0]) + " ...";
    ASSERT_EQ(parse_options(static_cast<int>(argv.size()) - 1, argv.data(), o, why), c.status) << what;
    // For a rejected line only the message is compared; the remaining fields of that row are not
    // checked.
    if (c.status != 0) {
      EXPECT_EQ(why, c.message) << what;
      continue;
    }
    EXPECT_EQ(o.jobs, c.jobs) << what;
    EXPECT_EQ(o.lock_wait, c.lock_wait) << what;
    EXPECT_EQ(o.outdir, c.outdir) << what;
    EXPECT_EQ(static_cast<int>(o.files.size()), c.files) << what;
  }
}

// --quiet and --progress both set o.progress, and the later one decides. --no-sync clears o.sync.
// In the second command line --help comes first, and the "-j" after it lacks a number, yet parsing
// still returns 0 with help set.
TEST(BatchOptions, SwitchesAndHelp) {
  char* argv[] = {const_cast<char*>("kelvoran-batch"), const_cast<char*>("--quiet"),
                  const_cast<char*>("--no-sync"), const_cast<char*>("--progress"),
                  const_cast<char*>("o"), const_cast<char*>("f"), nullptr};
  Options o;
  std::string why;
  ASSERT_EQ(parse_options(6, argv, o, why), 0);
  EXPECT_EQ(o.progress, Progress::shown);  // the last one given wins
  EXPECT_FALSE(o.sync);
  char* help[] = {const_cast<char*>("kelvoran-batch"), const_cast<char*>("--help"),
                  const_cast<char*>("-j"), nullptr};
  Options h;
  ASSERT_EQ(parse_options(3, help, h, why), 0);
  EXPECT_TRUE(h.help);
}

// Stands for what a stat of the path would find: whether it exists, whether it is a directory, and
// its inode.
struct Given {
  const char* path;
  bool exists;
  bool directory;
  ino_t ino;
};

// Runs the duplicate marking and the name check over files as given and
// returns every complaint, one line each.
std::string complaints(const std::vector<Given>& given, std::vector<File>& files) {
  // The caller's vector is cleared and refilled so the indices in each Conflict point into it, and
  // the caller can then read the duplicate flags.
  files.clear();
  for (const Given& g : given) {
    File& f = files.emplace_back(file_for(g.path));
    f.exists = g.exists;
    f.directory = g.directory;
    // dev is the same for every entry, so whether two entries are the same file rests on ino
    // alone. Missing files are all given inode 0.
    f.dev = 1;
    f.ino = g.ino;
  }
  // Duplicates are marked before the name check. The inode case expects no complaint for
  // "./m/a.dat" after "m/a.dat", so an entry marked duplicate does not clash with its first copy.
  mark_duplicates(files);
  std::string text;
  for (const Conflict& c : find_name_conflicts(files))
    text += files[c.file].path + (c.other >= 0 ? " & " + files[c.other].path + " as " : " ") + c.what + "\n";
  return text;
}

// The output name is the last path component. The report and errors names replace a final ".dat"
// with ".txt" and ".err" and otherwise append them. Only one ".dat" is removed: "x.dat.dat" gives
// "x.dat.txt". "a.txt" gives "a.txt.txt". The path "m/" gives an empty output name and the report
// ".txt".
TEST(BatchNames, OutputAndReportNames) {
  const struct {
    const char* path;
    const char* name;
    const char* report;
    const char* errors;
  } cases[] = {
      {"model/t00.dat", "t00.dat", "t00.txt", "t00.err"}, {"t00.dat", "t00.dat", "t00.txt", "t00.err"},
      {"/m/a.txt", "a.txt", "a.txt.txt", "a.txt.err"},    {"m/x.dat.dat", "x.dat.dat", "x.dat.txt", "x.dat.err"},
      {"m/c d.dat", "c d.dat", "c d.txt", "c d.err"},     {"m/.dat", ".dat", ".txt", ".err"},
      {"m/noext", "noext", "noext.txt", "noext.err"},     {"m/", "", ".txt", ".err"},
  };
  for (const auto& c : cases) {
    const File f = file_for(c.path);
    EXPECT_EQ(f.output, c.name) << c.path;
    EXPECT_EQ(f.report, c.report) << c.path;
    EXPECT_EQ(f.errors, c.errors) << c.path;
  }
}

// All clashes over output names are listed before those over report names. With three files of one
// name, each later file is paired with the first holder, so there are two lines per name and no n
// & o line. The file that does not exist still clashes. Of two entries for one file, only the
// second is marked duplicate. Two missing paths are the same only when their strings match.
// "failed" and ".kelvoran-batch-locks" are refused as output names, while "failed.dat" is allowed.
TEST(BatchNames, ConflictsAreAllNamedAndDuplicatesConvertedOnce) {
  const struct {
    const char* what;
    std::vector<Given> given;
    std::string complaints;
    std::vector<bool> duplicate;
  } cases[] = {
      {"distinct names", {{"m/a.dat", true, false, 1}, {"m/b.dat", true, false, 2}}, "", {false, false}},
      {"a.dat's report is a.txt's output",
       {{"m/a.dat", true, false, 1}, {"m/a.txt", true, false, 2}},
       "m/a.dat & m/a.txt as a.txt\n", {false, false}},
      {"one base name in two directories",
       {{"m/a.dat", true, false, 1}, {"n/a.dat", true, false, 2}},
       "m/a.dat & n/a.dat as a.dat\nm/a.dat & n/a.dat as a.txt\n", {false, false}},
      {"three of a name: each clash once",
       {{"m/a.dat", true, false, 1}, {"n/a.dat", true, false, 2}, {"o/a.dat", false, false, 0}},
       "m/a.dat & n/a.dat as a.dat\nm/a.dat & o/a.dat as a.dat\n"
       "m/a.dat & n/a.dat as a.txt\nm/a.dat & o/a.dat as a.txt\n",
       {false, false, false}},
      {"the same file by inode, and the same missing path, twice",
       {{"m/a.dat", true, false, 1}, {"./m/a.dat", true, false, 1}, {"m/z.dat", false, false, 0},
        {"m/z.dat", false, false, 0}},
       "", {false, true, false, true}},
      {"two missing paths of one name are two files",
       {{"m/z.dat", false, false, 0}, {"n/z.dat", false, false, 0}},
       "m/z.dat & n/z.dat as z.dat\nm/z.dat & n/z.dat as z.txt\n", {false, false}},
      {"a file named failed, a hidden name, a directory, no name (failed.dat is a name like any)",
       {{"m/failed", true, false, 1}, {"m/.kelvoran-batch-locks", true, false, 2},
        {"m/failed.dat", true, false, 3}, {"model", true, true, 4}, {"m/", false, false, 0}},
       "m/failed would be written under a name the batch keeps for itself\n"
       "m/.kelvoran-batch-locks would be written under a name the batch keeps for itself\n"
       "model is a directory, not a model file\n"
       "m/ names no file\n",
       {false, false, false, false, false}},
  };
  for (const auto& c : cases) {
    std::vector<File> files;
    EXPECT_EQ(complaints(c.given, files), c.complaints) << c.what;
    // c.duplicate has one flag per given entry, in the same order.
    for (std::size_t i = 0; i < files.size(); ++i)
      EXPECT_EQ(files[i].duplicate, c.duplicate[i]) << c.what << ": " << files[i].path;
  }
}

// open_memstream collects whatever summary writes into a buffer that grows with malloc. fclose
// flushes the stream and sets text and size, so both are read only after it, and the buffer is
// then released with free.
std::string summary_of(const std::vector<File>& files) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  EXPECT_TRUE(Reporter::summary(out, files));
  std::fclose(out);
  std::string s(text, size);
  std::free(text);
  return s;
}

// The counts skip duplicates: the first row has three entries but totals 2. not_done and pending
// are both counted as "not done", and that part appears only when the count is not zero. Each
// failed file that is not a duplicate gets one "failed:" line with its reason. A Reason that
// carries an errno appends the strerror text after ": ". Its third argument does not appear in the
// line.
TEST(BatchSummary, EveryFileOnceAndTheTrueCause) {
  auto file = [](const char* path, Outcome o, Reason why = {}, bool duplicate = false) {
    File f = file_for(path);
    f.outcome = o;
    f.reason = why;
    f.duplicate = duplicate;
    return f;
  };
  const Reason killed("kelvoran was killed by signal 9");
  const Reason full("placing its output as out/c.dat", ENOSPC, "nothing is kept");
  const struct {
    std::vector<File> files;
    std::string text;
  } cases[] = {
      {{file("a", Outcome::converted), file("b", Outcome::skipped), file("a", Outcome::pending, {}, true)},
       "converted 1, skipped 1, failed 0, replaced 0\n"},
      {{file("a", Outcome::failed, killed), file("b", Outcome::converted), file("c d", Outcome::failed, full)},
       "converted 1, skipped 0, failed 2, replaced 0\nfailed: a (kelvoran was killed by signal 9)\n"
       "failed: c d (placing its output as out/c.dat: No space left on device)\n"},
      {{file("a", Outcome::converted), file("b", Outcome::not_done), file("c", Outcome::failed, killed),
        file("d", Outcome::pending), file("c", Outcome::failed, killed, true)},
       "converted 1, skipped 0, failed 1, replaced 0, not done 2\nfailed: c (kelvoran was killed by signal 9)\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(summary_of(c.files), c.text);
}

// Speed is done divided by seconds, and time left is the remaining files divided by that speed,
// printed as m:ss. For example, 1 file in 2.0 s is 0.5 files/s, and 999 files left take 1998 s,
// which prints as 33:18. For 10 done in 0.5 s, the 1.5 s left prints as 0:02. With zero seconds,
// speed and time left are left out.
TEST(BatchSummary, ProgressLine) {
  const struct {
    int done, total, failed;
    double seconds;
    const char* text;
  } cases[] = {
      {0, 40, 0, 0.0, "0/40 done, 0 failed"},
      {10, 40, 1, 0.5, "10/40 done, 1 failed, 20.0 files/s, 0:02 left"},
      {1, 1000, 0, 2.0, "1/1000 done, 0 failed, 0.5 files/s, 33:18 left"},
      {40, 40, 3, 2.0, "40/40 done, 3 failed, 20.0 files/s, 0:00 left"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_progress(c.done, c.total, c.failed, c.seconds), c.text);
  }
}

}  // namespace
