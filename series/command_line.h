// The command line of kelvoran-series, read without touching anything.
#pragma once

#include <string>

#include "calendar.h"

namespace series {

constexpr int kUsageStatus = 64;

struct Options {
  std::string descriptor;  // -o
  std::string name_template;
  Minutes start = 0;
  Minutes step = 0;
  bool replace = false;     // -f
  bool allow_gaps = false;  // --allow-gaps
  bool help = false;
  bool version = false;
};

// Reads argv into `options`. Empty, or why the command line is wrong.
std::string parse_options(int argc, const char* const* argv, Options& options);

}  // namespace series
