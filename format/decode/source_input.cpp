#include "source_input.h"

#include <cerrno>
#include <cstdlib>

namespace {

int read_source(void* context, uint64_t offset, void* destination, size_t count) {
    const KvfSource& source = *static_cast<const KvfSource*>(context);
    const KvfResult read = kvf_read_at(source, offset, destination, count);
    if (read.status == kvf_read_failed) return read.system_error != 0 ? read.system_error : EIO;
    // The decoder reads only inside the size taken at open: a short read
    // there means the file shrank since.
    if (read.status == kvf_past_end) return decode_input_shrank;
    return 0;
}

void* allocate_block(void*, size_t bytes) { return std::malloc(bytes); }
void release_block(void*, void* block) { std::free(block); }

} // namespace

DecodeInput decode_input_from(const KvfSource& source) {
    DecodeInput input{};
    input.size = source.size;
    if (source.kind == kvf_source_memory && source.data != nullptr) input.memory = source.data;
    input.read = read_source;
    input.context = const_cast<KvfSource*>(&source);
    return input;
}

DecodeMemory decode_memory_from_malloc() {
    return DecodeMemory{allocate_block, release_block, nullptr};
}
