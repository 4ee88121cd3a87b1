// The GrADS descriptor of a whole run: kelvoran's descriptor of one output
// with its dset, options and tdef lines made for the run.
#pragma once

#include <string>
#include <string_view>

#include "calendar.h"

namespace series {

struct RunAxis {
  std::string dset;  // the template, as GrADS reads it ("^" for the descriptor's directory)
  int steps;
  Minutes start;
  Minutes step;
  std::string command;  // the command line that made it, for its reader
};

// The descriptor for `axis`, from the text of kelvoran's descriptor. Empty,
// with `missing` naming the line, when `ctl` has no dset or tdef line.
std::string compose_descriptor(std::string_view ctl, const RunAxis& axis, std::string& missing);

// The dset text of `name_template` for a descriptor written as `descriptor`:
// relative to the descriptor's directory, the directories before the
// template's first token followed through symbolic links. Empty, with
// `error` set, when one of the two directories cannot be found.
std::string relative_dset(const std::string& descriptor, const std::string& name_template,
                          const std::string& fixed_directory, int& error);

// The command line as a shell would take it back: each argument quoted
// where it needs to be, and no line break, so that it fits a comment line.
std::string quoted_command(int argc, const char* const* argv);

// kelvoran's descriptor: the installed one (share/kelvoran/ beside the
// bin/ that holds this program) or, in the build tree, the source's.
std::string find_kelvoran_ctl();

}  // namespace series
