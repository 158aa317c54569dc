// Preloaded into a program under test (LD_PRELOAD): when the stream being
// closed is a file whose name starts with KVF_TEST_SIGNAL_PREFIX, the
// signal KVF_TEST_SIGNAL (a number) is raised first, so that a test stops
// the program at a known point of a write: its temporary file complete but
// not yet renamed.
#include <dlfcn.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "descriptor_path.h"

namespace {

using CloseFunction = int (*)(FILE*);

} // namespace

extern "C" int fclose(FILE* stream) {
    static CloseFunction real = reinterpret_cast<CloseFunction>(dlsym(RTLD_NEXT, "fclose"));
    const char* signal_text = std::getenv("KVF_TEST_SIGNAL");
    const char* prefix = std::getenv("KVF_TEST_SIGNAL_PREFIX");
    char path[4096];
    if (signal_text != nullptr && prefix != nullptr && stream != nullptr &&
        path_with_base_prefix(fileno(stream), prefix, path)) {
        std::raise(std::atoi(signal_text));
    }
    return real(stream);
}
