#include "source_input.h"

namespace {

int read_source(void* context, uint64_t offset, void* destination, size_t count) {
    const FileSource& source = *static_cast<const FileSource*>(context);
    const ReadResult read = read_at(source, offset, destination, count);
    if (read.status == KVF_READ_FAILED) return read.system_error != 0 ? read.system_error : -1;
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
