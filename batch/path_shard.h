// Splitting the paths of a run among N machines (--shard K/N): a path
// belongs to shard K when a stable hash of its bytes, modulo N, is K - 1.
// The hash is the same on every machine and in every release.
#pragma once

#include <cstdint>
#include <string>

struct PathShard {
    uint32_t index; // K - 1
    uint32_t count; // N; 0 or 1: every path
};

// A whole number of at most 9 digits with nothing before or after it (no
// sign, no spaces): the one rule for every count on a batch command line.
bool parse_whole_number(const char* begin, const char* end, uint32_t& value);

// Parses "K/N" with 1 <= K <= N; false when it is not that.
bool parse_path_shard(const char* text, PathShard& shard);
bool path_in_shard(const PathShard& shard, const std::string& path);
// 64-bit FNV-1a of the bytes.
uint64_t path_hash(const std::string& path);
