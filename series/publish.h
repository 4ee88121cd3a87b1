// Writing a file whole or not at all: into a new name beside it, then into
// place in one step, so that a reader never sees half of it and a failure
// leaves what was there before.
#pragma once

#include <string>
#include <string_view>

namespace series {

// Writes `text` as `path`, replacing an existing `path` only when `replace`
// (the link of a name that exists fails with EEXIST). Returns 0 or the
// host's error number.
int publish(const std::string& path, std::string_view text, bool replace);

}  // namespace series
