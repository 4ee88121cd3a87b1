/*
 * Reads kelvoran-series's argv into Options in one left-to-right pass and returns the first
 * complaint as text, or empty text. Plain words, and every word after --, are the one TEMPLATE.
 * Options that take a value go through value_of, which also moves i past a separate value. --help
 * and --version end the pass at once, leaving later words unchecked, and the required options are
 * checked only after the loop.
 */
#include "command_line.h"

#include <string_view>

namespace series {

namespace {

// The value of option `name` at argv[i], given as "NAME VALUE" or
// "NAME=VALUE"; false when argv[i] is not that option.
bool value_of(std::string_view name, int argc, const char* const* argv, int& i,
              const char*& value) {
  const std::string_view a = argv[i];
  if (a == name) {
    // The next word is taken as the value whatever it is, even one starting with '-'; at the end
    // of argv value is null.
    value = i + 1 < argc ? argv[++i] : nullptr;
    return true;
  }
  // The = form applies only to names longer than 2 characters, so "-o=x" is unknown while
  // "--start=2025-01-01" is taken.
  if (name.size() > 2 && a.size() > name.size() && a.starts_with(name) && a[name.size()] == '=') {
    value = argv[i] + name.size() + 1;
    return true;
  }
  return false;
}

}  // namespace

std::string parse_options(int argc, const char* const* argv, Options& options) {
  bool start = false, step = false, templates_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    const char* value = nullptr;
    // A lone '-' and an empty word count as TEMPLATE words, not options.
    if (templates_only || a.empty() || a[0] != '-' || a == "-") {
      // A second TEMPLATE is refused before the empty check, so the message names it.
      if (!options.name_template.empty()) return "give one TEMPLATE: " + std::string(a);
      if (a.empty()) return "TEMPLATE is empty";
      options.name_template = a;
    } else if (a == "--") {
      templates_only = true;
    } else if (a == "--help") {
      options.help = true;
      return "";
    } else if (a == "--version") {
      options.version = true;
      return "";
    } else if (a == "-f") {
      options.replace = true;
    } else if (a == "--allow-gaps") {
      options.allow_gaps = true;
    } else if (value_of("-o", argc, argv, i, value)) {
      // A null value means -o was the last word.
      if (value == nullptr || *value == '\0') return "-o needs the descriptor's name";
      options.descriptor = value;
    } else if (value_of("--start", argc, argv, i, value)) {
      // A missing value is parsed as empty text, which parse_start refuses.
      const auto t = parse_start(value ? value : "");
      if (!t) return "--start takes a date and hour, as 2025-01-01T00: " + std::string(value ? value : "");
      options.start = *t;
      start = true;
    } else if (value_of("--step", argc, argv, i, value)) {
      const auto s = parse_step(value ? value : "");
      if (!s) return "--step takes a number of mn, hr (h) or dy (d), up to 366dy: " + std::string(value ? value : "");
      options.step = *s;
      step = true;
    } else {
      return "unknown option: " + std::string(a);
    }
  }
  // Checked in this order, so only the first absent piece is reported.
  if (options.descriptor.empty()) return "give the descriptor to write with -o";
  if (!start) return "give the time of the first output with --start";
  if (!step) return "give the time between outputs with --step";
  if (options.name_template.empty()) return "give the TEMPLATE of the outputs' names";
  return "";
}

}  // namespace series
