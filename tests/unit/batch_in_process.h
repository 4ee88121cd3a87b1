// kelvoran-batch driven in this process, through run_batch, so that a test
// can replace entries of the host table and see every call the run makes.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "child.h"
#include "converter_oracle.h"
#include "files.h"
#include "options.h"
#include "run_batch.h"

namespace in_process {

struct BatchRun {
  int status = -1;
  std::string out;  // the summary
  std::string err;
};

// Runs kelvoran-batch ARGS in dir, -j 1 so that the host calls come in
// the same order every time.
inline BatchRun run_batch(const std::string& dir, std::vector<std::string> args, double wait_notice = 10) {
  static const bool path_set = [] {
    const std::string bin = std::filesystem::path(kelvoran_binary()).parent_path().string();
    return setenv("PATH", (bin + ":" + std::getenv("PATH")).c_str(), 1) == 0;
  }();
  (void)path_set;
  args.insert(args.begin(), {"kelvoran-batch", "-j", "1"});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  batch::Options options;
  std::string why;
  BatchRun r;
  if (batch::parse_options(static_cast<int>(argv.size()), argv.data(), options, why) != 0) return r;
  options.wait_notice = wait_notice;
  const std::string here = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  const int err = memfd_create("err", MFD_CLOEXEC);
  r.status = batch::run_batch(options, out, err);
  std::fclose(out);
  r.out.assign(text, size);
  std::free(text);
  r.err.resize(static_cast<std::size_t>(lseek(err, 0, SEEK_END)));
  (void)!pread(err, r.err.data(), r.err.size(), 0);
  close(err);
  std::filesystem::current_path(here);
  return r;
}

// kelvoran's own report of the sample, from a real run.
inline const std::string& good_report() {
  static const std::string text = [] {
    TempDir dir;
    write_file(dir.file("in.dat"), oracle::sample_file());
    return run_program({kelvoran_binary(), "in.dat", "out.dat"}, {.dir = dir.path()}).out;
  }();
  return text;
}

inline const std::string& cut_input() {  // fails inside the wind levels
  static const std::string bytes = oracle::sample_file().substr(0, 5000000);
  return bytes;
}

inline const std::string& stale_output() {  // an older run's partial output
  static const std::string bytes(1331280, 'x');
  return bytes;
}

// The work directories left in OUTDIR.
inline int work_dirs_in(const std::string& outdir) {
  int n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(outdir, ec))
    n += e.path().filename().string().rfind(".kelvoran-batch.", 0) == 0;
  return n;
}

}  // namespace in_process
