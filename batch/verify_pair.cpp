/*
 * Judges a model file against the output and report left in a directory. Each name is opened
 * without following links, and either member's error ends the judgement before the input is read.
 * Otherwise the input is rewound and handed with both descriptors to check_conversion, whose
 * verdict is reduced to one PairState and a first reason. judge_file makes the same layout and
 * failure judgement from the input alone.
 */
#include "verify_pair.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "conversion.h"
#include "host.h"
#include "unique_fd.h"

namespace batch {

namespace {

// One name of the pair: open when it is a regular file; `there` when
// anything at all has the name.
struct Member {
  UniqueFd fd;
  bool there = false;
  bool regular = false;
  int error = 0;
};

Member open_member(int dir, const std::string& name) {
  Member m;
  // A dir of -1 stands for a missing directory, so both names count as absent rather than as
  // errors.
  if (dir < 0) return m;
  // O_NONBLOCK keeps opening a FIFO from blocking, and O_NOFOLLOW makes a symbolic link fail with
  // ELOOP.
  m.fd.reset(host::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat st;
  if (!m.fd) {
    // A symbolic link (ELOOP) or anything else in the way is there, wrong.
    m.there = errno != ENOENT;
    if (errno != ENOENT && errno != ELOOP) m.error = errno;
    return m;
  }
  m.there = true;
  if (fstat(m.fd.get(), &st) != 0) m.error = errno;
  m.regular = m.error == 0 && S_ISREG(st.st_mode);
  // Only a regular file keeps its descriptor for the check; anything else is judged from `there`
  // and `regular` alone.
  if (!m.regular) m.fd.reset();
  return m;
}

std::string output_why(const check::ConversionVerdict& v) {
  if (v.output_first_difference_record != 0)
    return "output record " + std::to_string(v.output_first_difference_record) + " differs";
  // For example, 50 whole records followed by part of another read "output ends inside record 51".
  if (v.output_whole_records < check::kOutputRecords)
    return v.output_partial_record
               ? "output ends inside record " + std::to_string(v.output_whole_records + 1)
               : "output ends after record " + std::to_string(v.output_whole_records);
  return "output is longer than " + std::to_string(check::kOutputRecords) + " records";
}

// The verdict once the input is known to convert as intended.
PairVerdict compare(const check::ConversionVerdict& v, const Member& output, const Member& report) {
  PairVerdict p;
  p.output_there = output.there;
  p.report_there = report.there;
  p.state = PairState::differs;
  // The checks run in order, so when both members are wrong the output's reason is the one given.
  if (!output.there) p.why = "output missing";
  else if (!output.regular) p.why = "output is not a regular file";
  else if (!v.output_verifies) p.why = output_why(v);
  else if (!report.there) p.why = "report missing";
  else if (!report.regular) p.why = "report is not a regular file";
  else if (!v.report_verifies) p.why = "report line " + std::to_string(v.report_first_difference_line) + " differs";
  else p.state = PairState::verified;
  return p;
}

constexpr char kFails[] = "kelvoran fails on the model file";

}  // namespace

PairVerdict verify_pair(int input, int dir, const std::string& output, const std::string& report) {
  const Member out = open_member(dir, output);
  const Member rep = open_member(dir, report);
  PairVerdict p;
  p.output_there = out.there;
  p.report_there = rep.there;
  if (out.error != 0 || rep.error != 0) {
    p.state = PairState::unreadable;
    // When both members failed, the output's error number is the one kept.
    p.error = out.error != 0 ? out.error : rep.error;
    return p;
  }
  if (!out.there && !rep.there) return p;  // missing, whatever the file is
  // The input may already have been read, and check_conversion reads it from where it stands.
  if (lseek(input, 0, SEEK_SET) != 0) {
    p.state = PairState::unreadable;
    p.error = errno;
    return p;
  }
  check::ConversionVerdict v;
  if (const int e = check::check_conversion(input, out.fd.get(), rep.fd.get(), v); e != 0) {
    p.state = PairState::unreadable;
    p.error = e;
    return p;
  }
  // A layout reason outranks fails: check_conversion sets one only when kelvoran's predicted
  // status is 0.
  if (v.another_layout[0] != '\0') {
    p.state = PairState::another_layout;
    p.why = v.another_layout;
    return p;
  }
  if (!v.input_converts) {
    p.state = PairState::fails;
    p.why = kFails;
    return p;
  }
  return compare(v, out, rep);
}

PairVerdict judge_file(int input) {
  PairVerdict p;
  if (lseek(input, 0, SEEK_SET) != 0) {
    p.state = PairState::unreadable;
    p.error = errno;
    return p;
  }
  bool converts = false;
  char layout[192];
  if (const int e = check::judge_input(input, converts, layout, sizeof layout); e != 0) {
    p.state = PairState::unreadable;
    p.error = e;
  } else if (layout[0] != '\0') {
    p.state = PairState::another_layout;
    p.why = layout;
  } else if (!converts) {
    p.state = PairState::fails;
    p.why = kFails;
  }
  return p;
}

}  // namespace batch
