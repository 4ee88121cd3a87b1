/*
 * Builds the --json lines as strings. Each function prints into an in-memory stdio stream and
 * returns its contents, or "" when the stream cannot be opened or flushed. Names and reasons are
 * escaped by check::json_string using their byte length; counts and seconds are printed directly.
 */
#include "json_line.h"

#include <cstdio>
#include <cstdlib>

#include "json_text.h"

namespace batch {

namespace {

// A stream into memory, taken as a string when done.
class TextStream {
 public:
  // text_ and size_ are declared before stream_, so they are initialized before open_memstream
  // receives their addresses.
  TextStream() : stream_(open_memstream(&text_, &size_)) {}
  ~TextStream() {
    if (stream_ != nullptr) std::fclose(stream_);
    // The stream owns the buffer until it is closed, so fclose comes before free.
    std::free(text_);
  }
  TextStream(const TextStream&) = delete;
  TextStream& operator=(const TextStream&) = delete;
  std::FILE* get() { return stream_; }
  std::string take() {
    // The flush is what makes text_ and size_ current.
    if (stream_ == nullptr || std::fflush(stream_) != 0) return "";
    return std::string(text_, size_);
  }

 private:
  char* text_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* stream_;
};

void member(std::FILE* out, const char* key, std::string_view value, bool first = false) {
  // The key is printed unescaped, so only keys that need no escaping may be passed.
  std::fprintf(out, "%s\"%s\":", first ? "" : ",", key);
  check::json_string(out, reinterpret_cast<const unsigned char*>(value.data()), value.size());
}

}  // namespace

std::string json_result_line(const JsonResult& r) {
  TextStream text;
  std::FILE* out = text.get();
  if (out == nullptr) return "";
  std::fputc('{', out);
  member(out, "file", r.file, true);
  member(out, "output", r.output);
  member(out, "report", r.report);
  member(out, "result", r.result);
  if (r.reason.empty())
    std::fputs(",\"reason\":null", out);
  else
    member(out, "reason", r.reason);
  // Three decimals: 1.23456 is written as 1.235. This also closes the object and ends the line.
  std::fprintf(out, ",\"seconds\":%.3f}\n", r.seconds);
  return text.take();
}

std::string json_summary_line(const std::vector<std::pair<std::string_view, long>>& counts) {
  TextStream text;
  std::FILE* out = text.get();
  if (out == nullptr) return "";
  std::fputs("{\"summary\":{", out);
  for (std::size_t i = 0; i < counts.size(); ++i) {
    // %.* prints the key by its length because a string_view need not end in a null byte.
    std::fprintf(out, "%s\"%.*s\":%ld", i == 0 ? "" : ",", static_cast<int>(counts[i].first.size()),
                 counts[i].first.data(), counts[i].second);
  }
  std::fputs("}}\n", out);
  return text.take();
}

}  // namespace batch
