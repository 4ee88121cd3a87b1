#include "json_text.h"

namespace check {

std::size_t utf8_sequence(const unsigned char* p, std::size_t n) {
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // n < len rejects a sequence that the end of the input cuts short, so nothing past p[n-1] is
  // read.
  if (n < len || p[1] < lo || p[1] > hi) return 0;
  for (std::size_t i = 2; i < len; ++i)
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  return len;
}

void json_string(std::FILE* out, const unsigned char* p, std::size_t n) {
  std::fputc('"', out);
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    const std::size_t len = utf8_sequence(p + i, n - i);
    if (len == 0) {
      std::fprintf(out, "\\udc%02x", c);
      ++i;
    } else if (c == '"' || c == '\\') {
      std::fprintf(out, "\\%c", c);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      std::fprintf(out, "\\u%04x", c);
      ++i;
    } else {
      std::fwrite(p + i, 1, len, out);
      i += len;
    }
  }
  std::fputc('"', out);
}

}  // namespace check
