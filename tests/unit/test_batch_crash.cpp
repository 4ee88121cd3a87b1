// kelvoran-batch under the strictest crash model: its file-system calls are
// recorded through the host table, then every state a power cut at any
// point could leave is judged. The model: a directory entry is durable only
// once its directory is synced, a file's bytes only once the file is; what
// is not durable may or may not have survived, each entry on its own (a
// rename between two directories is two entries). kelvoran writes its
// output in a child, unseen: its bytes count only once the batch syncs it.
// No good name may hold bytes other than the right ones (or what it held
// before), no pair counted done may be missing, no set-aside may be under
// no name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "batch_in_process.h"
#include "host.h"

namespace {

namespace fs = std::filesystem;

// One recorded call. Files are told apart by an id, not their inode
// number, which the host hands out again once a file is gone.
struct Op {
  enum Kind { entry, sync_dir, sync_file, lock } kind;
  std::string path;       // relative to the test's directory
  std::optional<int> id;  // for an entry: what the name now holds, if anything
  std::string bytes;      // for a synced file
  int rename = 0;         // the two entries of one rename share a number
};

struct Recorder {
  std::mutex mutex;
  std::string root;
  std::vector<Op> ops;
  std::map<ino_t, int> live;  // inode number -> id
  int next_id = 0;

  int id_of(ino_t ino) {
    auto [it, added] = live.try_emplace(ino, next_id);
    next_id += added;
    return it->second;
  }
  std::string path_of(int dir, const char* name) {
    std::string base = fs::current_path();
    if (dir != AT_FDCWD) base = fs::read_symlink("/proc/self/fd/" + std::to_string(dir));
    std::string p = fs::path(name[0] == '/' ? name : base + "/" + name).lexically_normal();
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p == root) return "";
    return p.rfind(root + "/", 0) == 0 ? p.substr(root.size() + 1) : p;
  }
  void add(Op op) {
    std::lock_guard guard(mutex);
    ops.push_back(std::move(op));
  }
};
Recorder rec;

ino_t ino_at(int dir, const char* name) {
  struct stat st {};
  return fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? st.st_ino : 0;
}

const HostCalls kRecording = [] {
  HostCalls t = host_calls_libc;
  t.mkdirat = [](int d, const char* p, mode_t m) {
    const int r = host_calls_libc.mkdirat(d, p, m);
    if (r == 0) rec.add({Op::entry, rec.path_of(d, p), rec.id_of(ino_at(d, p))});
    return r;
  };
  t.openat = [](int d, const char* p, int f, mode_t m) {
    const bool existed = ino_at(d, p) != 0;
    const int fd = host_calls_libc.openat(d, p, f, m);
    const std::string path = fd >= 0 && (f & O_CREAT) ? rec.path_of(d, p) : "";
    if (path.find(".kelvoran-batch-locks/") != std::string::npos) rec.add({Op::lock, path});
    if (!path.empty() && !existed) rec.add({Op::entry, path, rec.id_of(ino_at(d, p))});
    return fd;
  };
  t.renameat = [](int fd, const char* f, int td, const char* to) {
    const ino_t ino = ino_at(fd, f);
    const int r = host_calls_libc.renameat(fd, f, td, to);
    // The new name first: no point between the two halves of one call
    // may look as if the file were under neither.
    if (r == 0) {
      const int n = static_cast<int>(rec.ops.size()) + 1;
      rec.add({Op::entry, rec.path_of(td, to), rec.id_of(ino), "", n});
      rec.add({Op::entry, rec.path_of(fd, f), std::nullopt, "", n});
    }
    return r;
  };
  t.unlinkat = [](int d, const char* p, int f) {
    const ino_t ino = ino_at(d, p);
    const int r = host_calls_libc.unlinkat(d, p, f);
    if (r == 0) {
      rec.add({Op::entry, rec.path_of(d, p), std::nullopt});
      rec.live.erase(ino);
    }
    return r;
  };
  t.fsync = [](int fd) {
    struct stat st {};
    fstat(fd, &st);
    const std::string path = rec.path_of(fd, ".");
    if (S_ISDIR(st.st_mode)) {
      rec.add({Op::sync_dir, path});
    } else {
      std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
      (void)!pread(fd, bytes.data(), bytes.size(), 0);
      rec.add({Op::sync_file, path, rec.id_of(st.st_ino), bytes});
    }
    return host_calls_libc.fsync(fd);
  };
  return t;
}();

// What a power cut may leave of one name: what its directory last synced,
// or anything it was given since.
struct Slot {
  std::optional<int> durable;
  std::vector<Op> since;
  std::set<std::optional<int>> possible() const {
    std::set<std::optional<int>> all = {durable};
    for (const Op& op : since) all.insert(op.id);
    return all;
  }
};

struct Model {
  std::map<std::string, Slot> slots;                // path -> what may be left there
  std::map<int, std::optional<std::string>> bytes;  // id -> its durable bytes

  static std::string parent(const std::string& p) { return p.rfind('/') == std::string::npos ? "" : p.substr(0, p.rfind('/')); }
  static std::string leaf(const std::string& p) { return p.substr(p.rfind('/') + 1); }

  void apply(const Op& op) {
    if (op.kind == Op::entry) slots[op.path].since.push_back(op);
    if (op.kind == Op::sync_file) bytes[*op.id] = op.bytes;
    for (auto& [path, slot] : slots) {
      if (op.kind != Op::sync_dir || parent(path) != op.path || slot.since.empty()) continue;
      slot.durable = slot.since.back().id;
      slot.since.clear();
    }
  }
  // What a power cut now surely leaves at path, if anything surely (-1:
  // the test's own directory).
  std::optional<int> surely(const std::string& path) {
    if (path.empty()) return -1;
    const auto possible = slots[path].possible();
    return possible.size() == 1 && surely(parent(path)) ? *possible.begin() : std::nullopt;
  }
  bool maybe_reachable(const std::string& path) {
    return path.empty() || (slots[path].possible() != std::set<std::optional<int>>{std::nullopt} && maybe_reachable(parent(path)));
  }
  // Whether a power cut now surely leaves the file id under some name. A
  // rename neither of whose directories was synced since survives whole or
  // not at all, so a file it moves is under one of its two names.
  bool kept(int id) {
    std::map<int, int> halves;
    std::map<int, std::string> to;
    for (auto& [path, slot] : slots) {
      if (slot.possible() == std::set<std::optional<int>>{id} && surely(parent(path))) return true;
      for (const Op& op : slot.since) {
        if (op.rename == 0 || (op.id && op.id != id)) continue;
        ++halves[op.rename];
        if (op.id) to[op.rename] = parent(path);
      }
    }
    for (const auto& [n, dir] : to)
      if (halves[n] == 2 && surely(dir)) return true;
    return false;
  }
};

// The test's directory as it is, all of it durable.
Model model_of(const std::string& root) {
  Model m;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string path = e.path().string().substr(root.size() + 1);
    const int id = rec.id_of(ino_at(AT_FDCWD, e.path().c_str()));
    m.slots[path].durable = id;
    if (e.is_regular_file()) m.bytes[id] = read_file(e.path());
  }
  return m;
}

struct Run {
  std::vector<std::pair<std::string, const std::string*>> writes;  // before it
  std::vector<std::string> args;
  bool judged = true;  // the crash points within it are judged
};

struct Scenario {
  const char* what;
  std::string outdir;
  std::vector<std::string> names;  // of the files, as in OUTDIR
  std::vector<Run> runs;
};

// From which crash point on each file a run counts done must be there:
// once the run has taken the next file's lock (it takes them one by one,
// with -j 1), or once the run is over.
std::map<std::string, std::size_t> counted_from(const std::vector<Op>& ops, std::size_t begin, std::size_t end,
                                                const std::set<std::string>& done) {
  std::map<std::string, std::size_t> from;
  std::string previous;
  for (std::size_t i = begin; i < end; ++i) {
    const std::string name = Model::leaf(ops[i].path);
    if (ops[i].kind != Op::lock || name.rfind(".kelvoran-batch.", 0) == 0) continue;
    if (!previous.empty()) from[previous] = i;
    previous = name.substr(0, name.size() - 4);
  }
  if (!previous.empty()) from[previous] = end;
  std::erase_if(from, [&](const auto& f) { return !done.count(f.first); });
  return from;
}

struct Expected {
  std::map<std::string, std::string> bytes;                   // good name -> its right bytes
  std::map<std::string, std::set<std::optional<int>>> before;  // good name -> what it may have held as the run began
};

// The first fault of the state a power cut now would leave, or "".
std::string fault_of(Model& m, const Expected& e, const std::string& outdir, const std::set<std::string>& counted) {
  for (const auto& [name, bytes] : e.bytes) {
    if (!m.maybe_reachable(Model::parent(name))) continue;
    for (const auto& id : m.slots[name].possible())
      if (id && !e.before.at(name).count(id) && m.bytes[*id] != bytes) return name + " may hold wrong or partial bytes";
  }
  for (const std::string& n : counted) {
    for (const std::string& name : {outdir + "/" + n + ".dat", outdir + "/" + n + ".txt"}) {
      const std::optional<int> id = m.surely(name);
      if (!id || m.bytes[*id] != e.bytes.at(name)) return name + ", counted done, may be lost";
    }
  }
  // What surely was under a good name as the run began must stay under some name.
  for (const auto& [name, ids] : e.before)
    if (ids.size() == 1 && *ids.begin() && !m.kept(**ids.begin())) return "what was at " + name + " may be under no name";
  return "";
}

// Replays the recorded runs of s from m, judging every crash point of the
// judged ones; begins[r] is the first call of run r, done[r] the files it
// counts done. Returns the first fault, or "".
std::string first_fault(const Scenario& s, Model m, const std::vector<std::size_t>& begins,
                        const std::vector<std::set<std::string>>& done) {
  Expected e;
  for (const std::string& n : s.names) {
    e.bytes[s.outdir + "/" + n + ".dat"] = oracle::sample_output();
    e.bytes[s.outdir + "/" + n + ".txt"] = in_process::good_report();
  }
  for (std::size_t r = 0, i = 0; r < s.runs.size(); i = begins[++r]) {
    const auto from = counted_from(rec.ops, begins[r], begins[r + 1], done[r]);
    for (const auto& [name, bytes] : e.bytes) e.before[name] = m.slots[name].possible();
    for (; i <= begins[r + 1]; ++i) {
      std::set<std::string> counted;
      for (const auto& [n, at] : from)
        if (i >= at) counted.insert(n);
      const std::string fault = s.runs[r].judged ? fault_of(m, e, s.outdir, counted) : "";
      if (!fault.empty()) return fault + " at crash point " + std::to_string(i) + " of " + std::to_string(rec.ops.size());
      if (i < begins[r + 1]) m.apply(rec.ops[i]);
    }
  }
  return "";
}

// The recorded calls, one a line, to read beside a fault.
std::string trace(const std::vector<Op>& ops) {
  static const char* kKinds[] = {"entry", "sync dir", "sync file", "lock"};
  std::string text;
  for (std::size_t i = 0; i < ops.size(); ++i)
    text += std::to_string(i) + " " + kKinds[ops[i].kind] + " " + ops[i].path +
            (ops[i].id ? " #" + std::to_string(*ops[i].id) : ops[i].kind == Op::entry ? " gone" : "") + "\n";
  return text;
}

TEST(BatchCrash, NoStateAPowerCutLeavesLosesOrCorruptsAFile) {
  SKIP_UNLESS_TARGET_PROGRAMS_RUN();
  const std::string& good = oracle::sample_file();
  const std::string& cut = in_process::cut_input();
  const std::string& stale = in_process::stale_output();
  const Scenario scenarios[] = {
      {"a new OUTDIR two levels down", "new/out", {"a", "b"},
       {{{{"model/a.dat", &good}, {"model/b.dat", &good}}, {"new/out", "model/a.dat", "model/b.dat"}}}},
      {"a failure beside a conversion", "out", {"a", "c"},
       {{{{"model/a.dat", &good}, {"model/c.dat", &cut}, {"out/x", &stale}}, {"out", "model/c.dat", "model/a.dat"}}}},
      {"a lone stale output and a lone stale report set aside", "out", {"a", "b"},
       {{{{"model/a.dat", &good}, {"model/b.dat", &good}, {"out/a.dat", &stale}, {"out/b.txt", &stale}},
         {"out", "model/a.dat", "model/b.dat"}}}},
      {"a failure fixed and run again", "out", {"a", "c"},
       {{{{"model/a.dat", &good}, {"model/c.dat", &cut}}, {"out", "model/a.dat", "model/c.dat"}, false},
        {{{"model/c.dat", &good}}, {"out", "model/a.dat", "model/c.dat"}}}},
      {"a pair a --no-sync run left, skipped", "out", {"a"},
       {{{{"model/a.dat", &good}}, {"--no-sync", "out", "model/a.dat"}, false}, {{}, {"out", "model/a.dat"}}}},
  };
  for (const Scenario& s : scenarios) {
    TempDir dir;
    rec.root = dir.path();
    rec.ops.clear();
    rec.live.clear();
    fs::create_directories(dir.file("model"));
    for (const auto& [name, bytes] : s.runs[0].writes) {
      fs::create_directories(fs::path(dir.file(name)).parent_path());
      write_file(dir.file(name), *bytes);
    }
    const Model m = model_of(dir.path());
    // Each run recorded, then every crash point of the judged runs judged.
    std::vector<std::size_t> begins;
    std::vector<std::set<std::string>> done;
    for (std::size_t r = 0; r < s.runs.size(); ++r) {
      if (r > 0)
        for (const auto& [name, bytes] : s.runs[r].writes) write_file(dir.file(name), *bytes);
      begins.push_back(rec.ops.size());
      host_calls = kRecording;
      const auto result = in_process::run_batch(dir.path(), s.runs[r].args);
      host_calls = host_calls_libc;
      ASSERT_NE(result.out.find("converted "), std::string::npos) << s.what << "\n" << result.err;
      done.emplace_back();
      for (const std::string& n : s.names)
        if (result.out.find("failed: model/" + n + ".dat") == std::string::npos) done.back().insert(n);
    }
    begins.push_back(rec.ops.size());
    const std::string fault = first_fault(s, m, begins, done);
    EXPECT_EQ(fault, "") << s.what << "\n" << trace(rec.ops);
  }
}

}  // namespace
