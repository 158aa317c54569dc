// Preloaded into a program under test (LD_PRELOAD): every stat-family call
// on a name that contains KVF_TEST_STAT_MARK appends a line to the file
// KVF_TEST_STAT_LOG: "main NAME" when made on the process's first thread,
// "other NAME" on any other, so that a test sees which thread looked a
// name up.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void log_call(const char* name) {
    const char* mark = std::getenv("KVF_TEST_STAT_MARK");
    const char* log = std::getenv("KVF_TEST_STAT_LOG");
    if (name == nullptr || mark == nullptr || log == nullptr || std::strstr(name, mark) == nullptr)
        return;
    const bool main_thread = syscall(SYS_gettid) == getpid();
    const int descriptor = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor < 0) return;
    char line[4200];
    const size_t length = static_cast<size_t>(
        std::snprintf(line, sizeof line, "%s %s\n", main_thread ? "main" : "other", name));
    if (write(descriptor, line, length < sizeof line ? length : sizeof line - 1) < 0) {
    }
    close(descriptor);
}

template <typename Function> Function next(const char* symbol) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

} // namespace

extern "C" {

int stat(const char* name, struct stat* status) {
    log_call(name);
    return next<int (*)(const char*, struct stat*)>("stat")(name, status);
}

int lstat(const char* name, struct stat* status) {
    log_call(name);
    return next<int (*)(const char*, struct stat*)>("lstat")(name, status);
}

int fstatat(int folder, const char* name, struct stat* status, int flags) {
    log_call(name);
    return next<int (*)(int, const char*, struct stat*, int)>("fstatat")(folder, name, status,
                                                                          flags);
}

int stat64(const char* name, struct stat64* status) {
    log_call(name);
    return next<int (*)(const char*, struct stat64*)>("stat64")(name, status);
}

int lstat64(const char* name, struct stat64* status) {
    log_call(name);
    return next<int (*)(const char*, struct stat64*)>("lstat64")(name, status);
}

int fstatat64(int folder, const char* name, struct stat64* status, int flags) {
    log_call(name);
    return next<int (*)(int, const char*, struct stat64*, int)>("fstatat64")(folder, name,
                                                                              status, flags);
}

int statx(int folder, const char* name, int flags, unsigned int mask, struct statx* status) {
    log_call(name);
    return next<int (*)(int, const char*, int, unsigned int, struct statx*)>("statx")(
        folder, name, flags, mask, status);
}

} // extern "C"
