// Descriptions of places in kelvoran's files that both reports print.
#pragma once

#include <cstddef>

#include "walk.h"

namespace check {

// "inside record 5 (te level 1), after 100 of the 88752 bytes kelvoran reads"
void describe_end(const WalkResult& w, char* text, std::size_t size);
// "gz", "uu level 3": what output record w holds.
void describe_output(int w, char* text, std::size_t size);
// A 4-byte real as few digits give it back exactly, and Inf, -Inf or NaN
// as the report prints those.
void describe_real4(float x, char* text, std::size_t size);

}  // namespace check
