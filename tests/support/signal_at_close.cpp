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

namespace {

using CloseFunction = int (*)(FILE*);

// The last part of the name the descriptor is open on, from /proc.
bool base_name_starts_with(int descriptor, const char* prefix) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    char target[4096];
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return false;
    target[n] = '\0';
    const char* slash = std::strrchr(target, '/');
    const char* base = slash != nullptr ? slash + 1 : target;
    return std::strncmp(base, prefix, std::strlen(prefix)) == 0;
}

} // namespace

extern "C" int fclose(FILE* stream) {
    static CloseFunction real = reinterpret_cast<CloseFunction>(dlsym(RTLD_NEXT, "fclose"));
    const char* signal_text = std::getenv("KVF_TEST_SIGNAL");
    const char* prefix = std::getenv("KVF_TEST_SIGNAL_PREFIX");
    if (signal_text != nullptr && prefix != nullptr && stream != nullptr &&
        base_name_starts_with(fileno(stream), prefix)) {
        std::raise(std::atoi(signal_text));
    }
    return real(stream);
}
