/*
 * Parses a K/N choice and tests paths against it, by comparing the hash modulo the count with the
 * zero-based index.
 */
#include "path_shard.h"

#include <cerrno>
#include <cstdlib>

bool parse_whole_number(const char* begin, const char* end, uint32_t& value) {
    // Nine digits reach 999999999 at most, so the 32-bit value cannot overflow.
    if (begin == end || end - begin > 9) return false;
    value = 0;
    for (const char* c = begin; c != end; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(*c - '0');
    }
    return true;
}

bool parse_path_shard(const char* text, PathShard& shard) {
    const char* slash = text;
    while (*slash != '\0' && *slash != '/') ++slash;
    if (*slash != '/') return false;
    const char* end = slash + 1;
    while (*end != '\0') ++end;
    uint32_t k = 0, n = 0;
    if (!parse_whole_number(text, slash, k) || !parse_whole_number(slash + 1, end, n)) return false;
    // This also refuses N = 0; "2/3" passes and gives index 1, count 3.
    if (k < 1 || k > n) return false;
    shard = PathShard{k - 1, n};
    return true;
}

uint64_t path_hash(const std::string& path) {
    uint64_t hash = 14695981039346656037ull;
    for (const char c : path) {
        // Without the cast, bytes above 127 would be sign-extended where char is signed, and
        // machines would disagree.
        hash ^= static_cast<uint8_t>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

bool path_in_shard(const PathShard& shard, const std::string& path) {
    if (shard.count <= 1) return true;
    return path_hash(path) % shard.count == shard.index;
}
