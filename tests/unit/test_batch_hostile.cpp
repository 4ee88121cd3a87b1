// kelvoran-batch against hostile set-ups, as the real program: OUTDIR that
// is the input directory, names that collide, symbolic links, directories
// and FIFOs where outputs go, stale pairs, two runs at once, a kelvoran
// killed, the batch itself stopped. Whatever happens, the inputs and
// everything outside OUTDIR stay as they were, every good name in OUTDIR
// holds exactly kelvoran's conversion, and the summary is true.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "child.h"
#include "converter_oracle.h"
#include "files.h"

namespace {

namespace fs = std::filesystem;

const std::string& good() { return oracle::sample_file(); }
// A static local, built on first use and then shared by every test; the scenarios expect kelvoran
// to fail on these bytes with the read-past-end reason that kCutFailed shows.
const std::string& cut() {
  static const std::string bytes = good().substr(0, 5000000);
  return bytes;
}
// kelvoran's own report of the sample, from a real run.
const std::string& good_report() {
  // Runs the real kelvoran once on the sample and keeps only its standard output; the temporary
  // directory goes when the lambda returns, and later calls reuse the text.
  static const std::string text = [] {
    TempDir dir;
    write_file(dir.file("in.dat"), good());
    return run_program({kelvoran_binary(), "in.dat", "out.dat"}, {.dir = dir.path()}).out;
  }();
  return text;
}
// Changes the last digit from 1 to 9 in the text: a 1 becomes 2, any other becomes 1, so the
// result differs from its input in exactly one byte. For example, "x 37" gives "x 31", and "x 10"
// gives "x 20", because 0 is not searched for.
std::string changed_digit(std::string report) {
  const std::size_t at = report.find_last_of("123456789");
  report[at] = report[at] == '1' ? '2' : '1';
  return report;
}

// Builds a PATH of first (if given), then the real kelvoran's directory, then the inherited PATH.
// For example, first "/t/bin" gives "/t/bin:<kelvoran's dir>:<PATH>", so a script in /t/bin is
// found before the real program.
std::string path_with_kelvoran(const std::string& first = "") {
  return (first.empty() ? "" : first + ":") + fs::path(kelvoran_binary()).parent_path().string() +
         ":" + std::getenv("PATH");
}

// Every entry under root but those under skip: its kind and, for a file,
// its bytes; for a link, where it points.
std::map<std::string, std::string> snapshot(const std::string& root, const std::string& skip) {
  // Keys are full paths, so two snapshots of one tree compare entry by entry, and an added,
  // removed or rewritten entry makes them differ.
  std::map<std::string, std::string> all;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string p = it->path().string();
    // This is a prefix test on skip plus "/": with skip "/t/out", "/t/out/a.dat" is skipped but
    // "/t/outer" is kept. An empty skip keeps everything.
    if (!skip.empty() && (p == skip || p.rfind(skip + "/", 0) == 0)) {
      // Stops the iterator from descending into a skipped directory. A link is not followed
      // anyway, so only a real directory needs this.
      if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink()) all[p] = "link " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file()) all[p] = "file " + read_file(p);
    else if (it->is_directory()) all[p] = "dir";
    else all[p] = "other";
  }
  return all;
}

// ASSERT inside a void helper returns from this helper only; the test goes on, with the failure
// recorded.
void make_fifo(const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path; }

// status 64 marks a run the batch refuses outright. The main loop then snapshots OUTDIR too and
// skips the checks of OUTDIR's contents.
struct Scenario {
  const char* what;
  std::function<void(const TempDir&)> setup;  // model/a.dat, b.dat and cut.dat exist
  std::vector<std::string> args;
  int status;
  std::string summary;
  // An empty string is found at position 0 of any text, so an empty says checks nothing about
  // standard error.
  std::string says;  // in standard error
  std::function<void(const TempDir&, const std::string&)> after = nullptr;
  std::string outdir = "out";
};

// A relative target is resolved from the link's own directory. For example, "../elsewhere/victim"
// placed at out/a.txt points at elsewhere/victim beside out.
void link_to(const std::string& target, const std::string& link) { fs::create_symlink(target, link); }

// The expected summary when a converts and the cut input fails.
constexpr char kCutFailed[] =
    "converted 1, skipped 0, failed 1, replaced 0\n"
    "failed: model/cut.dat (QBFIO-F-217/unformatted read/unit=100/attempt to read past end of file.)\n";

TEST(BatchHostile, NothingIsLostWhateverIsInTheWay) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  auto out = [](const char* n) { return std::string("out/") + n; };
  const Scenario scenarios[] = {
      {"OUTDIR is the model directory", nullptr, {"model", "model/a.dat", "model/b.dat"}, 64, "",
       "model/a.dat is in model, where its output or failures would be written"},
      {"a.dat's report would be a.txt's output",
       [](const TempDir& d) { write_file(d.file("model/a.txt"), good()); },
       {"out", "model/a.dat", "model/a.txt"}, 64, "",
       "model/a.dat and model/a.txt would both be written as a.txt"},
      {"one base name in two directories",
       [](const TempDir& d) { fs::create_directories(d.file("other")); write_file(d.file("other/a.dat"), good()); },
       {"out", "model/a.dat", "other/a.dat"}, 64, "", "model/a.dat and other/a.dat would both be written as a.dat"},
      {"an input named failed", [](const TempDir& d) { write_file(d.file("model/failed"), good()); },
       {"out", "model/a.dat", "model/failed"}, 64, "", "model/failed would be written under a name"},
      {"a FILE that is a directory", nullptr, {"out", "model"}, 64, "", "model is a directory"},
      {"an input hard-linked at another input's report name",
       [](const TempDir& d) {
         // Makes out/a.txt the same file as the input model/b.dat, so writing a's report there
         // would rewrite an input; the batch must refuse, naming b as inside out.
         fs::create_directories(d.file("out"));
         fs::create_hard_link(d.file("model/b.dat"), d.file("out/a.txt"));
       },
       {"out", "model/a.dat", "model/b.dat"}, 64, "", "model/b.dat is in out"},
      {"failed/ of an earlier run given as input",
       [](const TempDir& d) { fs::create_directories(d.file("out/failed")); write_file(d.file("out/failed/c.dat"), cut()); },
       {"out", "out/failed/c.dat"}, 64, "", "out/failed/c.dat is in out"},
      {"a directory at an output name",
       [&](const TempDir& d) { fs::create_directories(d.file(out("a.dat"))); write_file(d.file(out("a.dat/keep")), "x"); },
       {"out", "model/a.dat", "model/b.dat"}, 1, "converted 1, skipped 0, failed 1, replaced 0\nfailed: model/a.dat (out/a.dat is not a regular file; it is left as it is)\n",
       "FAILED: model/a.dat: out/a.dat is not a regular file; it is left as it is",
       [&](const TempDir& d, const std::string& what) { EXPECT_EQ(read_file(d.file(out("a.dat/keep"))), "x") << what; }},
      {"a FIFO at an output name", [&](const TempDir& d) { fs::create_directories(d.file("out")); make_fifo(d.file(out("a.dat"))); },
       {"out", "model/a.dat"}, 1, "converted 0, skipped 0, failed 1, replaced 0\nfailed: model/a.dat (out/a.dat is not a regular file; it is left as it is)\n", "",
       [&](const TempDir& d, const std::string& what) { EXPECT_TRUE(fs::is_fifo(d.file(out("a.dat")))) << what; }},
      {"a report name linked to a file elsewhere",
       [&](const TempDir& d) { fs::create_directories(d.file("out")); link_to("../elsewhere/victim", d.file(out("a.txt"))); },
       {"out", "model/a.dat", "model/b.dat"}, 1, "converted 1, skipped 0, failed 1, replaced 0\nfailed: model/a.dat (out/a.txt is not a regular file; it is left as it is)\n", ""},
      {"failed/ linked to another directory",
       [&](const TempDir& d) { fs::create_directories(d.file("out")); link_to("../elsewhere", d.file(out("failed"))); },
       {"out", "model/a.dat", "model/cut.dat"}, 1, kCutFailed,
       "(nothing is kept: out/failed: not a directory of its own)"},
      {"failed/ linked to the model directory",
       [&](const TempDir& d) { fs::create_directories(d.file("out")); link_to("../model", d.file(out("failed"))); },
       {"out", "model/a.dat", "model/cut.dat"}, 1, kCutFailed, ""},
      {"a stale report beside a right output, as a kill between the renames leaves",
       [&](const TempDir& d) {
         // A right output beside a report one digit off; the expected summary names the report
         // line that differs, and both halves of the pair are set aside as .1.
         fs::create_directories(d.file("out"));
         write_file(d.file(out("a.dat")), oracle::sample_output());
         write_file(d.file(out("a.txt")), changed_digit(good_report()));
       },
       {"out", "model/a.dat"}, 0,
       "converted 0, skipped 0, failed 0, replaced 1\n"
       "replaced: model/a.dat (report line 399 differs; kept as out/failed/previous/a.dat.1)\n", "",
       [&](const TempDir& d, const std::string& what) {
         // The report is set aside too, under the same number as its output.
         EXPECT_EQ(read_file(d.file("out/failed/previous/a.txt.1")), changed_digit(good_report())) << what;
       }},
      {"a right report beside an output cut one record short",
       [&](const TempDir& d) {
         fs::create_directories(d.file("out"));
         // The output keeps 113 whole records of kRecordBytes each, so the batch reports that it
         // ends after record 113.
         write_file(d.file(out("a.dat")), oracle::sample_output().substr(0, 113 * oracle::kRecordBytes));
         write_file(d.file(out("a.txt")), good_report());
       },
       {"out", "model/a.dat"}, 0,
       "converted 0, skipped 0, failed 0, replaced 1\n"
       "replaced: model/a.dat (output ends after record 113; kept as out/failed/previous/a.dat.1)\n", ""},
      {"a second set-aside of a name keeps the first copy and takes the next number",
       [&](const TempDir& d) {
         // a.dat.1 is already taken, so the new set-aside must take 2 and leave "first" untouched.
         fs::create_directories(d.file("out/failed/previous"));
         write_file(d.file(out("a.dat")), "second");
         write_file(d.file("out/failed/previous/a.dat.1"), "first");
       },
       {"out", "model/a.dat"}, 0,
       "converted 0, skipped 0, failed 0, replaced 1\n"
       "replaced: model/a.dat (output ends inside record 1; kept as out/failed/previous/a.dat.2)\n", "",
       [&](const TempDir& d, const std::string& what) {
         EXPECT_EQ(read_file(d.file("out/failed/previous/a.dat.1")), "first") << what;
         EXPECT_EQ(read_file(d.file("out/failed/previous/a.dat.2")), "second") << what;
       }},
      {"a skipped pair's stale failure is removed",
       [&](const TempDir& d) {
         // The pair in out is right, so it is skipped; the leftovers under failed/ from an earlier
         // failure of a are expected to go.
         fs::create_directories(d.file("out/failed"));
         write_file(d.file(out("a.dat")), oracle::sample_output());
         write_file(d.file(out("a.txt")), good_report());
         for (const char* n : {"a.dat", "a.txt", "a.err"}) write_file(d.file(std::string("out/failed/") + n), "stale");
       },
       {"out", "model/a.dat"}, 0, "converted 0, skipped 1, failed 0, replaced 0\n", "",
       [&](const TempDir& d, const std::string& what) {
         EXPECT_TRUE(fs::is_empty(d.file("out/failed"))) << what;
       }},
      {"a right pair is skipped and kept",
       [&](const TempDir& d) {
         fs::create_directories(d.file("out"));
         write_file(d.file(out("a.dat")), oracle::sample_output());
         write_file(d.file(out("a.txt")), good_report());
       },
       {"out", "model/a.dat", "model/b.dat"}, 0, "converted 1, skipped 1, failed 0, replaced 0\n", ""},
      {"an OUTDIR named like an option, after --", nullptr, {"--", "-out", "model/a.dat"}, 0,
       "converted 1, skipped 0, failed 0, replaced 0\n", "", nullptr, "-out"},
      {"one file under two paths is converted once", nullptr, {"out", "model/a.dat", "./model/a.dat"}, 0,
       "converted 1, skipped 0, failed 0, replaced 0\n", ""},
      {"a missing input and a FIFO input fail, and neither is made or waited for",
       [](const TempDir& d) { make_fifo(d.file("model/fifo.dat")); },
       {"out", "model/none.dat", "model/fifo.dat", "model/a.dat"}, 1,
       "converted 1, skipped 0, failed 2, replaced 0\nfailed: model/none.dat (no such model file)\n"
       "failed: model/fifo.dat (not a regular file)\n",
       "model/none.dat: no such model file"},
  };
  // Each scenario gets a fresh directory, so no scenario sees another's leftovers.
  for (const Scenario& s : scenarios) {
    TempDir dir;
    fs::create_directories(dir.file("model"));
    fs::create_directories(dir.file("elsewhere"));
    write_file(dir.file("model/a.dat"), good());
    write_file(dir.file("model/b.dat"), good());
    write_file(dir.file("model/cut.dat"), cut());
    // These files sit where outputs, reports and failures would land if a link redirected them
    // into elsewhere, so a write through a link changes the snapshot.
    for (const char* n : {"victim", "a.txt", "a.err", "cut.dat", "cut.txt", "cut.err"})
      write_file(dir.file(std::string("elsewhere/") + n), "not the batch's");
    if (s.setup) s.setup(dir);
    const std::string outdir = dir.file(s.outdir);
    // A refused run may change nothing anywhere, OUTDIR included; other runs may change only
    // OUTDIR, so it is left out of the snapshot.
    const auto before = snapshot(dir.path(), s.status == 64 ? "" : outdir);
    // Two workers, so pairs are handled side by side.
    std::vector<std::string> argv = {KELVORAN_BATCH_BIN, "-j", "2"};
    argv.insert(argv.end(), s.args.begin(), s.args.end());
    const auto r = run_program(argv, {.dir = dir.path(), .env = {{"PATH", path_with_kelvoran()}}, .timeout_seconds = 60});
    EXPECT_EQ(r.exit_code, s.status) << s.what << "\n" << r.err;
    EXPECT_EQ(r.out, s.summary) << s.what << "\n" << r.err;
    EXPECT_NE(r.err.find(s.says), std::string::npos) << s.what << "\n" << r.err;
    // Compared against the same skip as before, so entries under OUTDIR never count here.
    EXPECT_EQ(snapshot(dir.path(), s.status == 64 ? "" : outdir), before)
        << s.what << ": something outside OUTDIR changed";
    if (s.after) s.after(dir, s.what);
    // A refused run created nothing; what was set up is not its doing.
    if (s.status == 64 || !fs::is_directory(outdir)) continue;
    // Only OUTDIR's top level is checked; failed/ is a directory and is passed over below.
    for (const auto& e : fs::directory_iterator(outdir)) {
      const std::string name = e.path().filename().string();
      // A name starting with the work-directory prefix means the batch left its private directory
      // behind.
      EXPECT_NE(name.rfind(".kelvoran-batch.", 0), 0u) << s.what << ": work directory left";
      // Links, FIFOs and directories set up at output names are passed over here; their fate is
      // checked by the scenario's after.
      if (e.is_symlink() || !e.is_regular_file()) continue;
      if (name.ends_with(".dat")) {
        EXPECT_TRUE(read_file(e.path()) == oracle::sample_output()) << s.what << ": " << name;
      } else if (name.ends_with(".txt")) {
        EXPECT_TRUE(read_file(e.path()) == good_report()) << s.what << ": " << name;
      }
    }
  }
}

// A script standing in for kelvoran, first on PATH: body runs with the
// real one as $REAL and the input the batch gave it on descriptor 3.
std::string fake_kelvoran(const TempDir& dir, const std::string& body) {
  // The script sets REAL to the real binary's path in single quotes, then runs body; owner_all
  // makes it executable for the owner.
  fs::create_directories(dir.file("bin"));
  write_file(dir.file("bin/kelvoran"), "#!/bin/sh\nREAL='" + kelvoran_binary() + "'\n" + body + "\n");
  fs::permissions(dir.file("bin/kelvoran"), fs::perms::owner_all);
  // Puts the script's directory before the real kelvoran's, so the batch starts the script.
  return path_with_kelvoran(dir.file("bin"));
}

TEST(BatchHostile, AKilledKelvoranIsNamedWithItsSignal) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  TempDir dir;
  fs::create_directories(dir.file("model"));
  write_file(dir.file("model/a.dat"), good());
  write_file(dir.file("model/b c.dat"), good());
  const auto r = run_program({KELVORAN_BATCH_BIN, "out", "model/a.dat", "model/b c.dat"},
                             {.dir = dir.path(), .env = {{"PATH", fake_kelvoran(dir, "kill -9 $$")}}});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.out, "converted 0, skipped 0, failed 2, replaced 0\nfailed: model/a.dat (kelvoran was killed by signal 9)\n"
                   "failed: model/b c.dat (kelvoran was killed by signal 9)\n");
  EXPECT_NE(r.err.find("model/a.dat: kelvoran was killed by signal 9 (see out/failed/a.err)"),
            std::string::npos) << r.err;
  // A killed conversion must leave no output or report under a good name.
  EXPECT_FALSE(file_exists(dir.file("out/a.dat")));
  EXPECT_FALSE(file_exists(dir.file("out/a.txt")));
  // Standard error is no terminal: no progress line unless asked for.
  EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
  const auto shown = run_program({KELVORAN_BATCH_BIN, "--progress", "out", "model/a.dat"},
                                 {.dir = dir.path(), .env = {{"PATH", fake_kelvoran(dir, "kill -9 $$")}}});
  // With --progress, standard error begins with a carriage return and the erase-line escape, even
  // when it is not a terminal.
  EXPECT_EQ(shown.err.rfind("\r\033[K", 0), 0u) << shown.err;
  EXPECT_NE(shown.err.find("/1 done, "), std::string::npos) << shown.err;
}

TEST(BatchHostile, TwoRunsOnOneOutdirConvertEachFileOnce) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  TempDir dir;
  fs::create_directories(dir.file("model"));
  std::string first, second;
  // The first run gets t0 to t8 and the second t3 to t11: nine inputs each, six of them shared.
  for (int i = 0; i < 12; ++i) {
    const std::string name = "model/t" + std::to_string(i) + ".dat";
    write_file(dir.file(name), good());
    if (i < 9) first += " " + name;
    if (i >= 3) second += " " + name;
  }
  // Each real conversion leaves the name of its input in the log.
  const std::string path = fake_kelvoran(dir, "readlink /proc/$$/fd/3 >> '" + dir.file("log") + "'\nexec \"$REAL\" \"$@\"");
  const std::string batch = KELVORAN_BATCH_BIN;
  // The first batch runs in the background and the second in the foreground; s keeps the second's
  // status and wait $! the first's, so "0 0" means both succeeded.
  const auto r = run_program(
      {"/bin/sh", "-c", "'" + batch + "' -j 2 out" + first + " > one.txt & '" + batch + "' -j 2 out" +
                            second + " > two.txt; s=$?; wait $!; echo $s $?"},
      {.dir = dir.path(), .env = {{"PATH", path}}, .timeout_seconds = 120});
  EXPECT_EQ(r.out, "0 0\n") << r.err;
  std::map<std::string, int> runs;
  // Each line is the path the fake read from descriptor 3, so twelve distinct lines each seen once
  // means each file was converted exactly once.
  for (const auto& line : oracle::split_lines(read_file(dir.file("log")))) ++runs[line];
  EXPECT_EQ(runs.size(), 12u);
  for (const auto& [input, n] : runs) EXPECT_EQ(n, 1) << input << " converted " << n << " times";
  // Every file once in each summary, converted by one run and skipped by the other.
  int converted = 0, skipped = 0;
  for (const char* summary : {"one.txt", "two.txt"}) {
    int c = 0, s = 0, f = -1;
    // sscanf returns 3 only when all three counts are read; f starts at -1 so a missing failed
    // count would not pass as 0.
    ASSERT_EQ(std::sscanf(read_file(dir.file(summary)).c_str(), "converted %d, skipped %d, failed %d", &c, &s, &f), 3);
    EXPECT_EQ(c + s, 9) << summary;
    EXPECT_EQ(f, 0) << summary;
    converted += c;
    skipped += s;
  }
  // Twelve files converted once in all, and the six shared ones skipped by whichever run came
  // second: 12 + 6 = 18 = 9 + 9.
  EXPECT_EQ(converted, 12);
  EXPECT_EQ(skipped, 6);
  for (int i = 0; i < 12; ++i)
    EXPECT_TRUE(read_file(dir.file("out/t" + std::to_string(i) + ".dat")) == oracle::sample_output()) << i;
}

TEST(BatchHostile, ParallelRerunsSkipEveryRightPair) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  TempDir dir;
  fs::create_directories(dir.file("model"));
  std::vector<std::string> argv = {KELVORAN_BATCH_BIN, "-j", "4", "out"};
  for (int i = 0; i < 8; ++i) {
    write_file(dir.file("model/t" + std::to_string(i) + ".dat"), good());
    argv.push_back("model/t" + std::to_string(i) + ".dat");
  }
  const ChildOptions options = {.dir = dir.path(), .env = {{"PATH", path_with_kelvoran()}}};
  // The first run converts all eight; every rerun with four workers must then find all eight pairs
  // right.
  EXPECT_EQ(run_program(argv, options).out, "converted 8, skipped 0, failed 0, replaced 0\n");
  // Checks in several workers at once must not disturb one another.
  for (int rerun = 0; rerun < 3; ++rerun)
    EXPECT_EQ(run_program(argv, options).out, "converted 0, skipped 8, failed 0, replaced 0\n") << rerun;
}

TEST(BatchHostile, SigtermStartsNoNewFileAndTellsWhatWasDone) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  TempDir dir;
  fs::create_directories(dir.file("model"));
  std::string inputs;
  for (int i = 0; i < 6; ++i) {
    write_file(dir.file("model/t" + std::to_string(i) + ".dat"), good());
    inputs += " model/t" + std::to_string(i) + ".dat";
  }
  // Each conversion starts only after the script has slept 0.4 seconds, which paces the files so
  // the signal at 0.6 seconds comes while the batch is still converting.
  const std::string path = fake_kelvoran(dir, "sleep 0.4\nexec \"$REAL\" \"$@\"");
  const auto r = run_program(
      {"/bin/sh", "-c", std::string("'") + KELVORAN_BATCH_BIN + "' -j 1 out" + inputs +
                            " > summary.txt & sleep 0.6; kill -TERM $!; wait $!; echo $?"},
      {.dir = dir.path(), .env = {{"PATH", path}}, .timeout_seconds = 60});
  // 143 is 128 plus 15, the number of SIGTERM.
  EXPECT_EQ(r.out, "143\n") << r.err;
  // The conversion under way when the signal came is finished and counted.
  EXPECT_EQ(read_file(dir.file("summary.txt")), "converted 2, skipped 0, failed 0, replaced 0, not done 4\n") << r.err;
  EXPECT_NE(r.err.find("interrupted by Terminated"), std::string::npos) << r.err;
  for (const auto& e : fs::directory_iterator(dir.file("out")))
    EXPECT_NE(e.path().filename().string().rfind(".kelvoran-batch.", 0), 0u) << "work directory left";
  // Only t0 and t1, the two counted converted, may have outputs; the four not done must have none.
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(file_exists(dir.file("out/t" + std::to_string(i) + ".dat")), i < 2) << i;
}

}  // namespace
