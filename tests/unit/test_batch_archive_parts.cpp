// The parts of kelvoran-batch that take a whole archive: the walk of a
// dated tree, NUL-separated name lists, shards, the judgement of a pair in
// OUTDIR with its first difference, and the JSON account lines.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "batch_in_process.h"
#include "child.h"
#include "convert.h"
#include "converter_oracle.h"
#include "files.h"
#include "host.h"
#include "json_line.h"
#include "leftovers.h"
#include "names0.h"
#include "options.h"
#include "shard.h"
#include "unique_fd.h"
#include "verify_pair.h"
#include "tree_walk.h"

namespace {

using namespace batch;
namespace fs = std::filesystem;

// Each name is followed by a newline, so an empty list gives "" and a whole list can be compared
// with one expected string.
std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += x + "\n";
  return s;
}

// A directory named "locked" cannot be opened, whoever runs the test.
int refuse_locked(int dir, const char* path, int flags, mode_t mode) {
  // The path is compared exactly as passed. Only a call whose name is just "locked", relative to
  // its parent's descriptor, is refused; every other call goes on to libc. Returning -1 with errno
  // set mirrors how libc reports the failure.
  if (std::strcmp(path, "locked") == 0) {
    errno = EACCES;
    return -1;
  }
  return host_calls_libc.openat(dir, path, flags, mode);
}

TEST(BatchWalk, SortedMatchingRegularFilesOnlyAndNeverOutdir) {
  TempDir dir;
  const std::string run = dir.file("run");
  for (const char* d : {"2025/01/02", "2025/01/01", "2025/01/10", "out/2025", "2025/locked", "2025/empty"})
    fs::create_directories(run + "/" + d);
  for (const char* f : {"2025/01/01/t06.dat", "2025/01/01/t00.dat", "2025/01/02/t00.dat",
                        "2025/01/10/t00.dat", "2025/01/01/notes.txt", "2025/01/01/.t12.dat",
                        "2025/01/01/t00.dat.bak", "out/2025/t00.dat", "top.dat", "2025/locked/x.dat"})
    write_file(run + "/" + f, "x");
  // Neither link.dat, the jan directory link nor fifo.dat appears in any expected list, so the
  // walk skips symbolic links to files, links to directories and FIFOs, even when the pattern
  // matches.
  fs::create_symlink("t00.dat", run + "/2025/01/01/link.dat");
  fs::create_symlink("../2025", run + "/out/linked");
  fs::create_directory_symlink("2025/01", run + "/jan");
  mkfifo((run + "/2025/fifo.dat").c_str(), 0644);
  struct stat out;
  ASSERT_EQ(stat((run + "/out").c_str(), &out), 0);
  // The directory to skip is identified by device and inode, not by its name.
  const SkipDir skip_out{true, out.st_dev, out.st_ino};

  // The order expected is byte order: ".t12.dat" comes before "t00.dat", "01/10" after "01/02",
  // and "top.dat" after "2025/…". Patterns match the file name alone, and a leading dot is not
  // special: "*.dat" takes ".t12.dat" but not "t00.dat.bak". The last case, with no SkipDir, adds
  // out/2025/t00.dat, yet out/linked is still not followed.
  const struct {
    const char* pattern;
    SkipDir skip;
    std::string files;  // relative paths, in the order walked
  } cases[] = {
      {"*.dat", skip_out,
       "2025/01/01/.t12.dat\n2025/01/01/t00.dat\n2025/01/01/t06.dat\n2025/01/02/t00.dat\n"
       "2025/01/10/t00.dat\ntop.dat\n"},
      {"t0?.dat", skip_out, "2025/01/01/t00.dat\n2025/01/01/t06.dat\n2025/01/02/t00.dat\n2025/01/10/t00.dat\n"},
      {"[!t]*", skip_out, "2025/01/01/.t12.dat\n2025/01/01/notes.txt\n"},
      {"*.dat", SkipDir{}, "2025/01/01/.t12.dat\n2025/01/01/t00.dat\n2025/01/01/t06.dat\n2025/01/02/t00.dat\n"
                           "2025/01/10/t00.dat\nout/2025/t00.dat\ntop.dat\n"},
  };
  // Every openat the walk makes now goes through refuse_locked until host_calls is reset below.
  host_calls.openat = refuse_locked;
  for (const auto& c : cases) {
    WalkFound found;
    ASSERT_TRUE(walk_tree(run + "/", c.pattern, c.skip, found)) << c.pattern;
    std::vector<std::string> relative;
    for (const Walked& w : found.files) {
      relative.push_back(w.relative);
      EXPECT_EQ(w.path, run + "/" + w.relative);
    }
    EXPECT_EQ(joined(relative), c.files) << c.pattern;
    // For every pattern the refused directory is reported once, with its errno, and the walk still
    // returns true. Its x.dat is never listed.
    ASSERT_EQ(found.unreadable.size(), 1u) << c.pattern;
    EXPECT_EQ(found.unreadable[0].path, run + "/2025/locked");
    EXPECT_EQ(found.unreadable[0].error, EACCES);
  }
  host_calls = host_calls_libc;
  WalkFound none;
  // Only a root that cannot be opened makes the walk return false, and errno is left at the cause.
  EXPECT_FALSE(walk_tree(dir.file("no such"), "*.dat", {}, none));
  EXPECT_EQ(errno, ENOENT);
}

TEST(BatchOptions, ArchiveOptions) {
  const struct {
    std::vector<const char*> args;
    std::string why;  // "" when the line is right
    bool recursive;
    const char* pattern;
    const char* from;
    long index, count;
    std::size_t files;
  } cases[] = {
      {{"-r", "out", "run"}, "", true, "*.dat", "", 0, 1, 1},
      {{"--recursive", "--name", "t??.dat", "out", "run"}, "", true, "t??.dat", "", 0, 1, 1},
      {{"-r", "--name=*.bin", "out", "run"}, "", true, "*.bin", "", 0, 1, 1},
      {{"--name", "t*.dat", "out", "a.dat"}, "--name works with -r, on the directories walked", false, "", "", 0, 0, 0},
      {{"-r", "--name", "", "out", "run"}, "--name needs a PATTERN", false, "", "", 0, 0, 0},
      {{"--files0-from=list", "out"}, "", false, "*.dat", "list", 0, 1, 0},
      {{"--files0-from", "-", "out", "a.dat"}, "", false, "*.dat", "-", 0, 1, 1},
      {{"--files0-from="}, "--files0-from needs a file (- for standard input)", false, "", "", 0, 0, 0},
      {{"out"}, "give OUTDIR and at least one FILE", false, "", "", 0, 0, 0},
      {{"--shard", "3/16", "out", "run"}, "", false, "*.dat", "", 3, 16, 1},
      {{"--shard=0/1", "out", "run"}, "", false, "*.dat", "", 0, 1, 1},
      {{"--shard", "16/16", "out", "run"},
       "--shard needs I/N, with N from 1 to 1000000 and I from 0 to N-1: 16/16", false, "", "", 0, 0, 0},
  };
  for (const auto& c : cases) {
    // parse_options takes argc and argv as main does, so the program name goes first.
    std::vector<char*> argv = {const_cast<char*>("kelvoran-batch")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    Options o;
    std::string why;
    const std::string what = c.args[0];
    // Every rejected line returns 64 and leaves a message in why. The other fields are checked
    // only for accepted lines. These show the defaults: "*.dat" without --name and shard 0/1
    // without --shard. A --files0-from list may stand in for every FILE.
    EXPECT_EQ(parse_options(static_cast<int>(argv.size()), argv.data(), o, why), c.why.empty() ? 0 : 64) << what;
    EXPECT_EQ(why, c.why) << what;
    if (!c.why.empty()) continue;
    EXPECT_EQ(o.recursive, c.recursive) << what;
    EXPECT_EQ(o.name_pattern, c.pattern) << what;
    EXPECT_EQ(o.files0_from, c.from) << what;
    EXPECT_EQ(o.shard.index, c.index) << what;
    EXPECT_EQ(o.shard.count, c.count) << what;
    EXPECT_EQ(o.files.size(), c.files) << what;
  }
}

// The list is filled through the reference, so a caller can also check its fault and error after
// the names.
std::string names_of(const std::string& bytes, NameList& list) {
  TempDir dir;
  write_file(dir.file("list"), bytes);
  read_names0(dir.file("list"), list);
  return joined(list.names);
}

TEST(BatchNames0, NulSeparatedNamesAsFindPrintsThem) {
  // 1000 names of 100 bytes with their NULs: some straddle the reads.
  std::string many, many_names;
  // Each name is 4 digits and 95 letters, 100 bytes with its NUL, so the list is 100,000 bytes.
  for (int i = 0; i < 1000; ++i) {
    const std::string name = std::to_string(1000 + i) + std::string(95, 'n');
    many += name + '\0';
    many_names += name + "\n";
  }
  const struct {
    std::string bytes;
    std::string names;
    std::string fault;
  } cases[] = {
      {std::string("a.dat\0b c.dat\0", 14), "a.dat\nb c.dat\n", ""},
      {std::string("a.dat\0last", 10), "a.dat\nlast\n", ""},
      {"", "", ""},
      {std::string("a\nb.dat\0", 8), "a\nb.dat\n", ""},
      {many, many_names, ""},
      {std::string("a\0\0b", 4), "a\n", "name 2 is empty"},
      {std::string("\0", 1), "", "name 1 is empty"},
      {std::string(5000, 'x'), "", "name 1 is longer than 4096 bytes; names are separated by NUL bytes (find -print0)"},
      {std::string("a\0", 2) + std::string(5000, 'x'), "a\n", "name 2 is longer than 4096 bytes"},
  };
  // A final name without a NUL still counts, and a newline stays inside a name. An empty name or
  // one over 4096 bytes stops the list there: "a\0\0b" yields only "a". The hint about find
  // -print0 is only given when the first name is too long. In every case error stays 0, because a
  // fault is about the content and not a failed read.
  for (const auto& c : cases) {
    NameList list;
    EXPECT_TRUE(names_of(c.bytes, list) == c.names) << c.bytes.substr(0, 20);
    EXPECT_EQ(list.fault, c.fault) << c.bytes.substr(0, 20);
    EXPECT_EQ(list.error, 0);
  }
  // A list that cannot be opened is reported through error, here ENOENT.
  NameList missing;
  read_names0("/nonexistent/list", missing);
  EXPECT_EQ(missing.error, ENOENT);
}

TEST(BatchNames0, StandardInputIsDash) {
  // The reading happens under run_child, whose standard input is given stdin_data, so "-" reads
  // those bytes and not the test's own input.
  const auto r = run_child([] {
    NameList list;
    read_names0("-", list);
    child_notef("%zu %s %s", list.names.size(), list.names[0].c_str(), list.names[1].c_str());
  }, {.stdin_data = std::string("x.dat\0y.dat\0", 12)});
  EXPECT_EQ(r.notes, "2 x.dat y.dat");
}

TEST(BatchShard, ParsingAndEveryOutputInExactlyOneShard) {
  const struct {
    const char* text;
    bool ok;
    long index, count;
  } cases[] = {
      {"0/1", true, 0, 1},     {"3/16", true, 3, 16},   {"15/16", true, 15, 16},
      {"16/16", false, 0, 0},  {"1/0", false, 0, 0},    {"0/0", false, 0, 0},
      {"-1/4", false, 0, 0},   {"1/4x", false, 0, 0},   {"/4", false, 0, 0},
      {"1/", false, 0, 0},     {"1", false, 0, 0},      {"1/2/3", false, 0, 0},
      {"0/1000000", true, 0, 1000000}, {"0/1000001", false, 0, 0},
      {"0/99999999999999999999", false, 0, 0},
  };
  // Parsing rejects an index not below the count, a count of 0 or above 1000000, signs, extra
  // text, missing parts and numbers too big to hold.
  for (const auto& c : cases) {
    Shard s;
    ASSERT_EQ(parse_shard(c.text, s), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(s.index, c.index) << c.text;
    EXPECT_EQ(s.count, c.count) << c.text;
  }
  // A year of six-hourly outputs in a dated tree: every one in exactly
  // one shard, and no shard with much more or less than its part.
  std::vector<std::string> outputs;
  // 365 days by 4 hours make 1460 names. day/31+1 gives months 1 to 12, with every month 31 days
  // long; the names only need to be distinct.
  for (int day = 0; day < 365; ++day)
    for (int hour = 0; hour < 24; hour += 6)
      outputs.push_back("2025/" + std::to_string(day / 31 + 1) + "/" + std::to_string(day % 31 + 1) + "/t" +
                        std::to_string(hour) + ".dat");
  for (long n : {1, 2, 3, 7, 16}) {
    std::vector<int> share(n, 0);
    for (const std::string& output : outputs) {
      int taken = 0;
      for (long i = 0; i < n; ++i)
        if (in_shard({i, n}, output)) ++taken, ++share[i];
      EXPECT_EQ(taken, 1) << output << " in " << n << " shards";
    }
    for (long i = 0; i < n; ++i) {
      // For n = 7: 1460/7 = 208, so each shard must hold more than 156 and fewer than 260 outputs.
      // For n = 1 the single shard's 1460 lies between 1095 and 1825.
      EXPECT_GT(share[i], 1460 / n * 3 / 4) << i << " of " << n;
      EXPECT_LT(share[i], 1460 / n * 5 / 4) << i << " of " << n;
    }
  }
  // The same in every build: a task of another build agrees (FNV-1a, 64 bits).
  EXPECT_EQ(name_hash("2025/01/01/t00.dat"), 0x89ddb410cf27d5ceull);
}

// Flipping the low bit guarantees the byte differs. The string is taken by value, so the original
// stays intact.
std::string changed_at(std::string bytes, std::size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 1);
  return bytes;
}

TEST(BatchVerifyPair, TheFirstDifferenceNamed) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  const std::string& out = oracle::sample_output();
  const std::string& rep = in_process::good_report();
  const std::size_t line172 = oracle::end_of_lines(rep, 171) + 3;
  const std::string cut = out.substr(0, 30 * oracle::kRecordBytes);
  const std::string cut_inside = cut + "abc";
  const std::string longer = out + "x";
  // Byte 8 of the 46th record, with records counted from 1.
  const std::string out46 = changed_at(out, 45 * oracle::kRecordBytes + 8);
  const std::string rep172 = changed_at(rep, line172);
  const struct {
    const char* what;
    std::string input;
    const std::string* output;  // null: none there
    const std::string* report;
    PairState state;
    std::string why;
  } cases[] = {
      {"exact", oracle::sample_file(), &out, &rep, PairState::verified, ""},
      {"nothing there", oracle::sample_file(), nullptr, nullptr, PairState::missing, ""},
      {"output only", oracle::sample_file(), &out, nullptr, PairState::differs, "report missing"},
      {"report only", oracle::sample_file(), nullptr, &rep, PairState::differs, "output missing"},
      {"record 46 and line 172", oracle::sample_file(),
       &out46, &rep172, PairState::differs, "output record 46 differs"},
      {"line 172", oracle::sample_file(), &out, &rep172, PairState::differs,
       "report line 172 differs"},
      {"cut output", oracle::sample_file(), &cut, &rep, PairState::differs, "output ends after record 30"},
      {"cut inside a record", oracle::sample_file(), &cut_inside, &rep, PairState::differs,
       "output ends inside record 31"},
      {"longer output", oracle::sample_file(), &longer, &rep, PairState::differs,
       "output is longer than 114 records"},
      {"a finer grid, converted", oracle::finer_grid_file(12000), &out, &rep, PairState::another_layout,
       "12000 values per level; kelvoran converts only the first 11094 of each"},
      {"a cut input", oracle::sample_file().substr(0, 5000000), &out, &rep, PairState::fails,
       "kelvoran fails on the model file"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir.file("in.dat"), c.input);
    if (c.output) write_file(dir.file("a.dat"), *c.output);
    if (c.report) write_file(dir.file("a.txt"), *c.report);
    UniqueFd input(open(dir.file("in.dat").c_str(), O_RDONLY));
    UniqueFd d(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
    // The pair is named relative to the directory descriptor, and the input is given as an open
    // descriptor.
    const PairVerdict v = verify_pair(input.get(), d.get(), "a.dat", "a.txt");
    EXPECT_EQ(v.state, c.state) << c.what;
    EXPECT_EQ(v.why, c.why) << c.what;
    EXPECT_EQ(v.output_there, c.output != nullptr) << c.what;
  }
}

TEST(BatchVerifyPair, AnythingButARegularFileDiffersAndIsNotFollowed) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  TempDir dir;
  write_file(dir.file("in.dat"), oracle::sample_file());
  write_file(dir.file("elsewhere.dat"), oracle::sample_output());
  write_file(dir.file("a.txt"), in_process::good_report());
  fs::create_symlink("elsewhere.dat", dir.file("a.dat"));
  fs::create_directory(dir.file("b.dat"));
  write_file(dir.file("b.txt"), in_process::good_report());
  UniqueFd input(open(dir.file("in.dat").c_str(), O_RDONLY));
  UniqueFd d(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
  // a.dat links to a correct output and b.dat is a directory. Both count as differing and the link
  // is not followed.
  for (const char* name : {"a", "b"}) {
    const PairVerdict v = verify_pair(input.get(), d.get(), std::string(name) + ".dat", std::string(name) + ".txt");
    EXPECT_EQ(v.state, PairState::differs) << name;
    EXPECT_EQ(v.why, "output is not a regular file") << name;
  }
  // With no directory descriptor (-1) there is nothing to compare, so the pair is missing.
  EXPECT_EQ(verify_pair(input.get(), -1, "a.dat", "a.txt").state, PairState::missing);
  // Judged alone, before converting.
  EXPECT_EQ(judge_file(input.get()).state, PairState::missing);
  write_file(dir.file("fine.dat"), oracle::finer_grid_file(12000));
  UniqueFd fine(open(dir.file("fine.dat").c_str(), O_RDONLY));
  const PairVerdict v = judge_file(fine.get());
  EXPECT_EQ(v.state, PairState::another_layout);
  EXPECT_EQ(v.why, "12000 values per level; kelvoran converts only the first 11094 of each");
}

TEST(BatchJson, OneObjectALineWithNamesAsBytes) {
  // An empty reason becomes null, and seconds are rounded to three places: 0.0234 gives 0.023 and
  // 1.5 gives 1.500.
  EXPECT_EQ(json_result_line({"run/2025/01/01/t00.dat", "out/2025/01/01/t00.dat", "out/2025/01/01/t00.txt",
                              "converted", "", 0.0234}),
            "{\"file\":\"run/2025/01/01/t00.dat\",\"output\":\"out/2025/01/01/t00.dat\","
            "\"report\":\"out/2025/01/01/t00.txt\",\"result\":\"converted\",\"reason\":null,"
            "\"seconds\":0.023}\n");
  EXPECT_EQ(json_result_line({"a\"b\\\xff\n.dat", "o", "r", "replaced", "output record 46 differs; kept as x", 1.5}),
            "{\"file\":\"a\\\"b\\\\\\udcff\\u000a.dat\",\"output\":\"o\",\"report\":\"r\","
            "\"result\":\"replaced\",\"reason\":\"output record 46 differs; kept as x\",\"seconds\":1.500}\n");
  // Summary keys come out in the order they are given.
  EXPECT_EQ(json_summary_line({{"verified", 3}, {"differs", 1}, {"missing", 0}}),
            "{\"summary\":{\"verified\":3,\"differs\":1,\"missing\":0}}\n");
}

TEST(BatchLeftovers, OneFlatLockNamePerOutput) {
  const std::string deep = std::string(300, 'd') + "/t00.dat";
  const struct {
    std::string output;
    std::string name;
  } cases[] = {
      {"t00.dat", "t00.dat"},
      {"2025/01/01/t00.dat", "2025%2F01%2F01%2Ft00.dat"},
      {"a%2Fb.dat", "a%252Fb.dat"},  // not a/b.dat's
      {deep, "%" + [&] { char h[20]; std::snprintf(h, sizeof h, "%016llx", (unsigned long long)name_hash(deep)); return std::string(h); }()},
  };
  // "/" becomes %2F and "%" becomes %25, so "a%2Fb.dat" and "a/b.dat" get different names. The
  // 308-byte path is replaced by "%" and its 64-bit name_hash in 16 lowercase hex digits.
  for (const auto& c : cases) EXPECT_EQ(lock_name(c.output), c.name) << c.output;
  EXPECT_NE(lock_name("a/b.dat"), lock_name("a%2Fb.dat"));
}

TEST(BatchLeftovers, ALockFileRemovedWhileHeldIsNoLongerItsName) {
  TempDir dir;
  UniqueFd locks(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
  UniqueFd first(openat(locks.get(), "t00.dat", O_RDONLY | O_CREAT, 0666));
  UniqueFd waiting(openat(locks.get(), "t00.dat", O_RDONLY));
  ASSERT_EQ(flock(first.get(), LOCK_EX), 0);
  EXPECT_TRUE(still_named(locks.get(), "t00.dat", first.get()));
  ASSERT_EQ(unlinkat(locks.get(), "t00.dat", 0), 0);
  first.reset();
  // Once the removed file's last holder closes it, the waiting descriptor gets the lock, but on a
  // file that no longer has a name.
  ASSERT_EQ(flock(waiting.get(), LOCK_EX | LOCK_NB), 0);
  EXPECT_FALSE(still_named(locks.get(), "t00.dat", waiting.get()));
  UniqueFd again(openat(locks.get(), "t00.dat", O_RDONLY | O_CREAT, 0666));
  // A new file under the same name does not count for the old descriptor, so still_named checks
  // which file the name refers to now, not only whether the name exists.
  EXPECT_FALSE(still_named(locks.get(), "t00.dat", waiting.get()));
  EXPECT_TRUE(still_named(locks.get(), "t00.dat", again.get()));
}

// The lock file is removed by the run that held it just after this run
// opened it and before it locks it: the lock then taken is on a file of no
// name, which another run could not see, and must be taken anew.
int locks_dir = -1;
// The hook has flock's signature and cannot capture anything, so the directory comes through
// locks_dir. It removes the lock file, then restores the libc flock, so only the first lock is
// taken on a nameless file and the retry goes to libc.
int removing_flock(int fd, int operation) {
  unlinkat(locks_dir, "2025%2F01%2F01%2Ft00.dat", 0);
  host_calls.flock = host_calls_libc.flock;
  return host_calls_libc.flock(fd, operation);
}

TEST(BatchLeftovers, ALockTakenOnARemovedFileIsTakenAnew) {
  TempDir dir;
  UniqueFd locks(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
  locks_dir = locks.get();
  batch::Run run;
  run.locks = locks.get();
  File file;
  file.output = "2025/01/01/t00.dat";
  const std::string name = lock_name(file.output);
  // The race is tried with both try_lock and wait_lock. Each must end up holding the file the name
  // refers to, without counting it as busy.
  for (const bool waiting : {false, true}) {
    host_calls.flock = removing_flock;
    bool busy = true;
    Reason why;
    UniqueFd lock;
    if (waiting) {
      lock.reset(openat(locks.get(), name.c_str(), O_RDONLY | O_CREAT, 0666));
      ASSERT_EQ(wait_lock(run, file, lock), 0);
    } else {
      lock = try_lock(run, file, busy, why);
      EXPECT_FALSE(busy);
    }
    host_calls = host_calls_libc;
    ASSERT_TRUE(lock) << waiting;
    EXPECT_TRUE(still_named(locks.get(), name, lock.get())) << waiting;
    // release_lock empties the descriptor and removes the lock file, so no lock is left in the
    // directory.
    release_lock(run, file, lock);
    EXPECT_FALSE(lock) << waiting;
    EXPECT_FALSE(fs::exists(dir.file(name))) << waiting;
  }
}

}  // namespace
