/*
 * Turns the options a caller passes into a complete set and routes memory through the chosen
 * allocator. options_resolve starts from the defaults, checks the caller's struct, copies it over
 * them and then fills in what was left at zero. After it succeeds, allocate_with and release_with
 * can call the function pointers without a null check.
 */
#include "options.h"

#include <cstdlib>
#include <cstring>

namespace {

void* system_allocate(void*, size_t bytes) { return std::malloc(bytes); }
void system_release(void*, void* block) { std::free(block); }

// A limit of 0 stands for the default, not for no limit.
uint64_t resolved(uint64_t limit) { return limit == 0 ? KVF_DEFAULT_LIMIT : limit; }

} // namespace

// With size 80 and known 64, bytes 64 to 79 must all be 0; with size 64 there is nothing to check.
bool struct_tail_is_zero(const void* record, size_t size, size_t known) {
    if (size < known) return false;
    const unsigned char* bytes = static_cast<const unsigned char*>(record);
    for (size_t i = known; i < size; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

void kvf_options_init(KvfOptions* options) {
    if (options == nullptr) return;
    std::memset(options, 0, sizeof *options);
    options->size = sizeof *options;
    options->limits.max_image_bytes = KVF_DEFAULT_LIMIT;
    options->limits.max_image_pixels = KVF_DEFAULT_LIMIT;
    options->limits.max_table_bytes = KVF_DEFAULT_LIMIT;
}

bool options_resolve(const KvfOptions* given, KvfOptions& chosen) {
    kvf_options_init(&chosen);
    if (given != nullptr) {
        // A caller built against a later header passes a larger struct.
        if (!struct_tail_is_zero(given, given->size, sizeof(KvfOptions))) return false;
        const KvfAllocator& a = given->allocator;
        // Both functions or neither: a block must go back to the allocator it came from.
        if ((a.allocate == nullptr) != (a.release == nullptr)) return false;
        // Copies only the part known here, even when the caller's struct is larger, so size is set
        // again below.
        std::memcpy(&chosen, given, sizeof chosen);
        chosen.size = sizeof chosen;
    }
    if (chosen.allocator.allocate == nullptr) {
        chosen.allocator = KvfAllocator{system_allocate, system_release, nullptr};
    }
    chosen.limits.max_image_bytes = resolved(chosen.limits.max_image_bytes);
    chosen.limits.max_image_pixels = resolved(chosen.limits.max_image_pixels);
    chosen.limits.max_table_bytes = resolved(chosen.limits.max_table_bytes);
    return true;
}

void* allocate_with(const KvfAllocator& allocator, size_t bytes) {
    // malloc(0) may return null, which would look like a failure, so at least one byte is asked
    // for.
    return allocator.allocate(allocator.context, bytes == 0 ? 1 : bytes);
}

void release_with(const KvfAllocator& allocator, void* block) {
    if (block != nullptr) allocator.release(allocator.context, block);
}
