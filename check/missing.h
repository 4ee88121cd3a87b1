// What kelvoran's OPEN does with an input name that does not exist: it
// creates the file empty (and then fails reading it) where it can, and
// fails opening it where it cannot. Told from lstat, stat, statfs and
// access on the name and its directory, without creating anything.
#pragma once

#include "walk.h"

namespace check {

enum class MissingReason {
  none,         // the outcome is known
  file_system,  // a file system whose creation rules the check does not know
  changed,      // the name appeared while the check looked at it
};

struct MissingPrediction {
  Prediction kelvoran;  // known false when the check cannot tell
  MissingReason reason = MissingReason::none;
  bool created = false;  // kelvoran would create the file empty
};

// For a name whose access(F_OK) fails, as kelvoran's does.
MissingPrediction predict_missing(const char* name);

}  // namespace check
