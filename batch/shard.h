// --shard I/N: the share of one of N runs over the same list, so that a
// fixed number of array tasks covers any number of files, each once.
#pragma once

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

// Whether the file at `position` in the run's whole list of distinct
// files is this shard's. Files are dealt out in turn, so that every shard
// gets as many as any other, give or take one, and the N shards together
// take each position exactly once.
bool in_shard(const Shard& shard, long position);

}  // namespace batch
