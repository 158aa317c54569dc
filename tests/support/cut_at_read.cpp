// Preloaded into a program under test (LD_PRELOAD): the first positional
// read of at least KVF_TEST_CUT_AT_READ bytes from a file whose name starts
// with KVF_TEST_CUT_PREFIX first cuts that file to KVF_TEST_CUT_TO bytes, so
// that a test shrinks the file at a known point: after the scan's small
// reads, before the decoder's first row or chunk.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "descriptor_path.h"

namespace {

using ReadFunction = ssize_t (*)(int, void*, size_t, off_t);

bool cut_done = false;

void cut_before(int descriptor, size_t count) {
    const char* prefix = std::getenv("KVF_TEST_CUT_PREFIX");
    const char* at_read = std::getenv("KVF_TEST_CUT_AT_READ");
    const char* to = std::getenv("KVF_TEST_CUT_TO");
    if (cut_done || prefix == nullptr || at_read == nullptr || to == nullptr) return;
    if (count < std::strtoull(at_read, nullptr, 10)) return;
    char path[4096];
    if (!path_with_base_prefix(descriptor, prefix, path)) return;
    cut_done = true;
    if (truncate(path, static_cast<off_t>(std::strtoll(to, nullptr, 10))) != 0) std::abort();
}

ssize_t real_pread(const char* name, int descriptor, void* buffer, size_t count, off_t offset) {
    const ReadFunction real = reinterpret_cast<ReadFunction>(dlsym(RTLD_NEXT, name));
    return real(descriptor, buffer, count, offset);
}

} // namespace

extern "C" ssize_t pread(int descriptor, void* buffer, size_t count, off_t offset) {
    cut_before(descriptor, count);
    return real_pread("pread", descriptor, buffer, count, offset);
}

extern "C" ssize_t pread64(int descriptor, void* buffer, size_t count, off_t offset) {
    cut_before(descriptor, count);
    return real_pread("pread64", descriptor, buffer, count, offset);
}
