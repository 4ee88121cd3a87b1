/*
 * Reads an "I/N" shard argument and gives each output to one shard by a byte hash of its relative
 * path modulo N, so the choice depends only on the name and N. parse_shard changes the caller's
 * Shard only when the whole text is valid, and in_shard is then asked once for each output.
 */
#include "shard.h"

namespace batch {

namespace {

// A decimal number up to kMostShards; false for anything else.
bool number(std::string_view text, long& value) {
  if (text.empty()) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    if (value > kMostShards) return false;  // before it could overflow
  }
  return true;
}

}  // namespace

bool parse_shard(std::string_view text, Shard& shard) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  Shard s;
  if (!number(text.substr(0, slash), s.index) || !number(text.substr(slash + 1), s.count))
    return false;
  // "0/0" and "3/3" are rejected here, while "2/3" passes.
  if (s.count < 1 || s.index >= s.count) return false;
  shard = s;
  return true;
}

std::uint64_t name_hash(std::string_view name) {
  std::uint64_t h = 14695981039346656037ull;
  for (const unsigned char c : name) h = (h ^ c) * 1099511628211ull;
  return h;
}

bool in_shard(const Shard& shard, std::string_view output) {
  return static_cast<long>(name_hash(output) % static_cast<std::uint64_t>(shard.count)) == shard.index;
}

}  // namespace batch
