// --json: the account as one JSON object a line, for programs. Names are
// bytes; they are written as kelvoran-check writes them (invalid UTF-8 as
// \udcXX), so that a reader gets the very bytes back.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace batch {

struct JsonResult {
  std::string_view file;    // as given
  std::string_view output;  // OUTDIR/RELATIVE
  std::string_view report;
  std::string_view result;  // converted, skipped, replaced, failed, verified, differs, missing
  std::string_view reason;  // "" for none, written as null
  double seconds = 0;
};

// {"file":…,"output":…,"report":…,"result":…,"reason":…,"seconds":…} and
// a newline.
std::string json_result_line(const JsonResult& r);

// {"summary":{"converted":3,…}} and a newline, the counts in the order given.
std::string json_summary_line(const std::vector<std::pair<std::string_view, long>>& counts);

}  // namespace batch
