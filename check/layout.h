// The layout kelvoran reads and writes, as the check uses it: the shared
// statement of it, and how the reports name a record.
#pragma once

#include <cstdint>
#include <cstdio>

#include "kelvoran_layout.h"

namespace check {

using namespace ::layout;

// "header text", "uu level 3", "trailing field 2": what input record r holds.
inline void describe_input(int r, char* text, std::size_t size) {
  if (r == 1) {
    std::snprintf(text, size, "header text");
  } else if (r == 2) {
    std::snprintf(text, size, "header values");
  } else if (r > kInputRecords) {
    std::snprintf(text, size, "not read by kelvoran");
  } else {
    const Level l = input_level(r);
    if (l.field < 0)
      std::snprintf(text, size, "trailing field %d", l.level);
    else if (l.field == gz || l.field == q)
      std::snprintf(text, size, "%s", kFieldNames[l.field]);
    else
      std::snprintf(text, size, "%s level %d", kFieldNames[l.field], l.level);
  }
}

}  // namespace check
