/*
 * Builds a one-line JSON summary of a child run from its exit status, the error numbers found in
 * its error text and its output size. It also pulls the expected summary out of a JSON text so
 * that the two can be compared as strings.
 */
#include "run_summary.h"

#include <cstdlib>

#include "kelvoran_layout.h"

namespace {

// The digits after `key` in `text`, or "null".
std::string number_after(const std::string& text, const std::string& key) {
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return "null";
  std::size_t end = at + key.size();
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  const std::string digits = text.substr(at + key.size(), end - at - key.size());
  // A key with no digits after it gives the bare word null, which stays valid JSON.
  return digits.empty() ? "null" : digits;
}

}  // namespace

std::string run_summary(const ChildResult& run, long long output_bytes) {
  // A run ended by a signal gets plain text, never JSON.
  if (!run.exited) return "signal " + std::to_string(run.signal);
  // Host errors are reported without a code of the layer's own.
  std::string error = number_after(run.err, "QBFIO-F-");
  if (error == "null") error = number_after(run.err, "error code returned by host stdio - ");
  return "{\"status\":" + std::to_string(run.exit_code) + ",\"error\":" + error +
         ",\"line\":" + number_after(run.err, "at line number ") +
         ",\"output_records\":" + std::to_string(output_bytes / layout::kRecordBytes) + "}";
}

std::string predicted_summary(const std::string& json) {
  const std::string key = "\"kelvoran\":";
  const std::size_t at = json.find(key);
  // With no "kelvoran" key, the whole text is returned unchanged.
  if (at == std::string::npos) return json;
  const std::size_t end = json.find('}', at);
  // The value ends at the first '}', so it must be a flat object.
  return json.substr(at + key.size(), end - at - key.size() + 1);
}
