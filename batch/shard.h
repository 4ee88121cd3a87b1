// --shard I/N: the share of one of N runs over the same list, so that a
// fixed number of array tasks covers any number of files, each once.
#pragma once

#include <cstdint>
#include <string_view>

namespace batch {

inline constexpr long kMostShards = 1000000;

struct Shard {
  long index = 0;  // 0 to count - 1, as Slurm numbers array tasks from 0
  long count = 1;
};

// Reads "I/N": two decimal numbers, 1 <= N <= kMostShards, 0 <= I < N.
// Returns false for anything else.
bool parse_shard(std::string_view text, Shard& shard);

// FNV-1a of a name: fixed, so every build of every task agrees.
std::uint64_t name_hash(std::string_view name);

// Whether the file whose output is `output` (its relative path in OUTDIR)
// is this shard's: by a hash of that name, the same in every build, so
// that the N shards together take each output exactly once whatever else
// each of them was given. Array tasks start at different times; a file
// that appears meanwhile changes no other file's shard, as it would if
// files were dealt out by their place in the list.
bool in_shard(const Shard& shard, std::string_view output);

}  // namespace batch
