#include "source_input.h"

#include <cerrno>

namespace {

int read_source(void* context, uint64_t offset, void* destination, size_t count) {
    const FileSource& source = *static_cast<const FileSource*>(context);
    const ReadResult read = read_at(source, offset, destination, count);
    if (read.status == KVF_READ_FAILED) return read.system_error != 0 ? read.system_error : EIO;
    // The decoder reads only inside the size taken at open: a short read
    // there means the file shrank since.
    if (read.status == KVF_PAST_END) return decode_input_shrank;
    return 0;
}

} // namespace

DecodeInput decode_input_from(const FileSource& source) {
    DecodeInput input{};
    input.size = source.size;
    if (source.kind == source_memory && source.data != nullptr) input.memory = source.data;
    input.read = read_source;
    input.context = const_cast<FileSource*>(&source);
    return input;
}
