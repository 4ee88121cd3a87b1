// JSON strings for names and texts that are bytes, not necessarily UTF-8.
#pragma once

#include <cstddef>
#include <cstdio>

namespace check {

// Writes bytes as a JSON string. Valid UTF-8 stands as it is; quotes,
// backslashes and control characters are escaped as JSON has them; every
// byte that is not part of valid UTF-8 becomes \udcXX, the lone surrogate
// U+DC00 plus the byte, which no valid UTF-8 text holds. A reader gets the
// bytes back by encoding the string with such surrogates mapped back to
// single bytes (Python: os.fsencode, or encode("utf-8", "surrogateescape")).
void json_string(std::FILE* out, const unsigned char* p, std::size_t n);

// Length of the valid UTF-8 sequence at p (at most n bytes), or 0.
std::size_t utf8_sequence(const unsigned char* p, std::size_t n);

}  // namespace check
