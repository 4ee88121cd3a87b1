// kelvoran-batch on whole archives, as the real program with the real
// converter: a dated tree, other names of one file, the same name twice, a
// damaged pair, a file of another layout, --check on an archive it cannot
// write, shards one after another and at once, and a list of 100,000
// names. Each step's account is compared whole; every output that the
// account calls done must verify, and no lock file or work directory may
// be left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "batch_in_process.h"
#include "child.h"
#include "converter_oracle.h"
#include "files.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kDays = {"2025/01/01", "2025/01/02", "2025/01/03"};
const std::vector<std::string> kHours = {"t00", "t06", "t12", "t18"};

std::string bin_dir(const std::string& program) { return fs::path(program).parent_path().string(); }

// PATH with the build's kelvoran first, or a script standing in for it
// that logs the input it was given and runs the real one.
std::string path_for(const std::string& dir, bool logged) {
  std::string path = bin_dir(kelvoran_binary()) + ":" + std::getenv("PATH");
  if (!logged) return path;
  fs::create_directories(dir + "/bin");
  write_file(dir + "/bin/kelvoran", "#!/bin/sh\nreadlink /proc/$$/fd/3 >> '" + dir + "/log'\nexec '" +
                                        kelvoran_binary() + "' \"$@\"\n");
  fs::permissions(dir + "/bin/kelvoran", fs::perms::owner_all);
  return dir + "/bin:" + path;
}

void dated_tree(const TempDir& d) {
  for (const auto& day : kDays)
    for (const auto& hour : kHours) {
      fs::create_directories(d.file("run/" + day));
      write_file(d.file("run/" + day + "/" + hour + ".dat"), oracle::sample_file());
    }
}

std::string changed_record_46(std::string output) {
  output[45 * oracle::kRecordBytes + 9] ^= 1;
  return output;
}

// Leftovers of runs in OUTDIR: anything hidden but an empty lock directory.
std::string litter(const std::string& outdir) {
  std::string found;
  if (!fs::is_directory(outdir)) return found;
  for (const auto& e : fs::directory_iterator(outdir)) {
    const std::string name = e.path().filename().string();
    if (name == ".kelvoran-batch-locks") {
      for (const auto& lock : fs::directory_iterator(e.path())) found += lock.path().string() + "\n";
    } else if (name.starts_with(".kelvoran-batch")) {
      found += name + "\n";
    }
  }
  return found;
}

// Every pair the account calls done under OUTDIR, as relative names.
void expect_pairs(const TempDir& d, const std::vector<std::string>& names, const std::string& what) {
  for (const auto& name : names) {
    EXPECT_TRUE(read_file(d.file("out/" + name + ".dat")) == oracle::sample_output()) << what << ": " << name;
    EXPECT_EQ(read_file(d.file("out/" + name + ".txt")), in_process::good_report()) << what << ": " << name;
  }
}

std::vector<std::string> tree_names() {
  std::vector<std::string> names;
  for (const auto& day : kDays)
    for (const auto& hour : kHours) names.push_back(day + "/" + hour);
  return names;
}

// How a step's standard output is judged: as a whole, as the summaries
// of three shards, or as the JSON lines of a rerun of the tree.
enum class Account { whole, shards, json };

struct Step {
  std::vector<std::string> args;  // after kelvoran-batch; for shards, a shell line
  int status;
  std::string out;  // standard output, whole
  std::vector<std::string> pairs = {};  // relative names whose pair must verify afterwards
  Account account = Account::whole;
};

struct Shape {
  const char* what;
  std::function<void(const TempDir&)> setup;
  std::vector<Step> steps;
  std::function<void(const TempDir&)> after = nullptr;
  bool logged = false;  // kelvoran logs each input it converts
};

std::string batch() { return KELVORAN_BATCH_BIN; }

// Three shards of one list, one after another or at once in a shell.
std::string three_shards(bool at_once) {
  std::string line;
  for (int i = 0; i < 3; ++i)
    line += "'" + batch() + "' -j 2 -r --shard " + std::to_string(i) + "/3 out run > shard" + std::to_string(i) +
            (at_once ? " & " : "; ");
  return line + "wait; cat shard0 shard1 shard2 | sort";
}

// Each input was converted exactly once over all the steps.
void each_converted_once(const TempDir& d) {
  std::map<std::string, int> runs;
  for (const auto& line : oracle::split_lines(read_file(d.file("log")))) ++runs[line];
  EXPECT_EQ(runs.size(), 12u);
  for (const auto& [input, n] : runs) EXPECT_EQ(n, 1) << input;
}

const std::string kTreeConverted = "converted 12, skipped 0, failed 0, replaced 0\n";
const std::string kFine =
    "another layout: 12000 values per level; kelvoran converts only the first 11094 of each";

const Shape kShapes[] = {
    {"a dated tree, walked, converted into the same tree, then skipped whole", dated_tree,
     {{{"-r", "out", "run"}, 0, kTreeConverted, tree_names()},
      {{"-r", "out", "run"}, 0, "converted 0, skipped 12, failed 0, replaced 0\n", tree_names()},
      {{"-r", "--check", "out", "run"}, 0, "verified 12, differs 0, missing 0\n"}}},
    {"hard links and a symbolic link each get their own pair; one name twice counts once",
     [](const TempDir& d) {
       fs::create_directories(d.file("model"));
       write_file(d.file("model/a.dat"), oracle::sample_file());
       fs::create_hard_link(d.file("model/a.dat"), d.file("model/b.dat"));
       fs::create_symlink("a.dat", d.file("model/c.dat"));
     },
     {{{"out", "model/a.dat", "model/b.dat", "model/c.dat", "model/a.dat", "./model/b.dat"}, 0,
       "converted 3, skipped 0, failed 0, replaced 0\n", {"a", "b", "c"}}}},
    {"a damaged output is replaced and named with its first difference",
     [](const TempDir& d) {
       fs::create_directories(d.file("model"));
       fs::create_directories(d.file("out"));
       write_file(d.file("model/a.dat"), oracle::sample_file());
       write_file(d.file("out/a.dat"), changed_record_46(oracle::sample_output()));
       write_file(d.file("out/a.txt"), in_process::good_report());
     },
     {{{"--check", "out", "model/a.dat"}, 1, "verified 0, differs 1, missing 0\n"
                                             "differs: model/a.dat (output record 46 differs)\n"},
      {{"out", "model/a.dat"}, 0,
       "converted 0, skipped 0, failed 0, replaced 1\n"
       "replaced: model/a.dat (output record 46 differs; kept as out/failed/previous/a.dat.1)\n", {"a"}}},
     [](const TempDir& d) {
       EXPECT_TRUE(read_file(d.file("out/failed/previous/a.dat.1")) == changed_record_46(oracle::sample_output()));
     }},
    {"a file of another layout fails, and nothing of it keeps a good name",
     [](const TempDir& d) {
       fs::create_directories(d.file("model"));
       write_file(d.file("model/a.dat"), oracle::sample_file());
       write_file(d.file("model/fine.dat"), oracle::finer_grid_file(12000));
     },
     {{{"out", "model/a.dat", "model/fine.dat"}, 1,
       "converted 1, skipped 0, failed 1, replaced 0\nfailed: model/fine.dat (" + kFine + ")\n", {"a"}},
      {{"--check", "out", "model/fine.dat"}, 1, "verified 0, differs 0, missing 1\nmissing: model/fine.dat\n"}},
     [](const TempDir& d) {
       EXPECT_FALSE(file_exists(d.file("out/fine.dat")));
       EXPECT_FALSE(file_exists(d.file("out/fine.txt")));
       EXPECT_EQ(file_size(d.file("out/failed/fine.dat")), 114 * oracle::kRecordBytes);
     }},
    {"a symbolic link on the way in OUTDIR is never followed",
     [](const TempDir& d) {
       fs::create_directories(d.file("run/2025/01/01"));
       fs::create_directories(d.file("out"));
       fs::create_directories(d.file("elsewhere"));
       write_file(d.file("run/2025/01/01/t00.dat"), oracle::sample_file());
       fs::create_directory_symlink("../elsewhere", d.file("out/2025"));
     },
     {{{"-r", "out", "run"}, 1,
       "converted 0, skipped 0, failed 1, replaced 0\nfailed: run/2025/01/01/t00.dat (a directory on the way to "
       "out/2025/01/01 is a symbolic link or no directory; it is left as it is)\n"}},
     [](const TempDir& d) { EXPECT_TRUE(fs::is_empty(d.file("elsewhere"))); }},
    {"shards one after another cover the tree once", dated_tree,
     {{{three_shards(false)}, 0, "", {}, Account::shards},
      {{"-r", "out", "run"}, 0, "converted 0, skipped 12, failed 0, replaced 0\n", tree_names()}},
     each_converted_once, true},
    {"shards at once cover the tree once", dated_tree,
     {{{three_shards(true)}, 0, "", {}, Account::shards},
      {{"-r", "--json", "out", "run"}, 0, "", tree_names(), Account::json}},
     each_converted_once, true},
};

// The three shards' summaries add up to every file converted once.
void expect_shard_sums(const std::string& out, const std::string& what) {
  int converted = 0, lines = 0;
  for (const auto& line : oracle::split_lines(out)) {
    int c = 0, s = 0, f = 0, r = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "converted %d, skipped %d, failed %d, replaced %d", &c, &s, &f, &r), 4)
        << what << ": " << line;
    EXPECT_EQ(s + f + r, 0) << what;
    converted += c;
    ++lines;
  }
  EXPECT_EQ(lines, 3) << what;
  EXPECT_EQ(converted, 12) << what;
}

// --json: one object a file, then the summary.
void expect_json(const std::string& out, const std::string& what) {
  const auto lines = oracle::split_lines(out);
  ASSERT_EQ(lines.size(), 13u) << what << "\n" << out;
  std::set<std::string> files;
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_NE(lines[i].find("\"result\":\"skipped\",\"reason\":null,\"seconds\":"), std::string::npos) << lines[i];
    files.insert(lines[i].substr(0, lines[i].find(',')));
  }
  EXPECT_EQ(files.size(), 12u) << what;
  EXPECT_EQ(lines[12], "{\"summary\":{\"converted\":0,\"skipped\":12,\"failed\":0,\"replaced\":0,\"not_done\":0}}");
}

TEST(BatchArchive, ShapesOfArchives) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  for (const Shape& shape : kShapes) {
    TempDir dir;
    shape.setup(dir);
    const std::string path = path_for(dir.path(), shape.logged);
    for (std::size_t s = 0; s < shape.steps.size(); ++s) {
      const Step& step = shape.steps[s];
      const std::string what = std::string(shape.what) + ", step " + std::to_string(s + 1);
      std::vector<std::string> argv = {batch()};
      if (step.account == Account::shards) argv = {"/bin/sh", "-c", step.args[0]};
      else argv.insert(argv.end(), step.args.begin(), step.args.end());
      const auto r = run_program(argv, {.dir = dir.path(), .env = {{"PATH", path}}, .timeout_seconds = 120});
      EXPECT_EQ(r.exit_code, step.status) << what << "\n" << r.err;
      if (step.account == Account::shards) expect_shard_sums(r.out, what);
      else if (step.account == Account::json) expect_json(r.out, what);
      else EXPECT_EQ(r.out, step.out) << what << "\n" << r.err;
      expect_pairs(dir, step.pairs, what);
      EXPECT_EQ(litter(dir.file("out")), "") << what;
    }
    if (shape.after) shape.after(dir);
  }
}

// --check changes nothing: on a read-only bind mount of the archive (root
// only, in a mount namespace of its own) it names what differs and what
// is missing, where a run that converts could not even start.
TEST(BatchArchive, CheckVerifiesAnArchiveItCannotWrite) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  if (geteuid() != 0) GTEST_SKIP() << "a read-only bind mount needs root";
  if (run_program({"/usr/bin/unshare", "-m", "true"}).exit_code != 0)
    GTEST_SKIP() << "no mount namespace here (unshare -m fails)";
  TempDir dir;
  dated_tree(dir);
  const std::string path = path_for(dir.path(), false);
  ASSERT_EQ(run_program({batch(), "-r", "out", "run"}, {.dir = dir.path(), .env = {{"PATH", path}}}).exit_code, 0);
  write_file(dir.file("out/2025/01/02/t06.dat"), changed_record_46(oracle::sample_output()));
  fs::remove(dir.file("out/2025/01/03/t18.dat"));
  fs::remove(dir.file("out/2025/01/03/t18.txt"));
  fs::create_directories(dir.file("ro"));
  // What the archive holds, names, sizes and times, before and after.
  const std::string state = "$(find out -printf '%p %s %T@\\n' | sort | md5sum)";
  const std::string script =
      "before=\"" + state + "\"; mount --bind out ro && mount -o remount,bind,ro ro && '" + batch() +
      "' -r --check ro run; echo \"check $?\"; '" + batch() + "' -r ro run > /dev/null 2>&1; " +
      "echo \"convert $?\"; [ \"$before\" = \"" + state + "\" ] && echo unchanged";
  const auto r = run_program({"/usr/bin/unshare", "-m", "/bin/sh", "-c", script},
                             {.dir = dir.path(), .env = {{"PATH", path}}, .timeout_seconds = 120});
  EXPECT_EQ(r.out,
            "verified 10, differs 1, missing 1\n"
            "differs: run/2025/01/02/t06.dat (output record 46 differs)\n"
            "missing: run/2025/01/03/t18.dat\n"
            "check 1\n"
            "convert 1\n"
            "unchanged\n")
      << r.err;
}

// 100,000 names that do not exist, listed NUL-separated: each is accounted
// for once, and quickly.
TEST(BatchArchive, AHundredThousandListedNamesEachAccounted) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  TempDir dir;
  std::string list;
  for (int i = 0; i < 100000; ++i) list += "model/" + std::to_string(i) + ".dat" + '\0';
  write_file(dir.file("list"), list);
  const auto r = run_program({batch(), "-j", "2", "--files0-from=list", "out"},
                             {.dir = dir.path(), .env = {{"PATH", path_for(dir.path(), false)}}, .timeout_seconds = 120});
  EXPECT_EQ(r.exit_code, 1);
  const auto lines = oracle::split_lines(r.out);
  ASSERT_EQ(lines.size(), 100001u);
  EXPECT_EQ(lines[0], "converted 0, skipped 0, failed 100000, replaced 0");
  std::set<std::string> named(lines.begin() + 1, lines.end());
  EXPECT_EQ(named.size(), 100000u);
  EXPECT_EQ(*named.begin(), "failed: model/0.dat (no such model file)");
  EXPECT_EQ(litter(dir.file("out")), "");
}

}  // namespace
