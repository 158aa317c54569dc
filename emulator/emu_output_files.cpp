#include "emu_output_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "emu_trace.h"
#include "output_target.h"

namespace {

// The emulated board is part of minishow only.
const char program_name[] = "minishow";

} // namespace

void emu_report_output_failure(const char* variable, const char* path, const std::string& cause,
                               const char* consequence) {
    std::fprintf(stderr, "%s: %s=%s: %s; %s\n", program_name, variable, path, cause.c_str(),
                 consequence);
}

int emu_open_output_in_place(const char* path, int extra_flags, std::string& cause) {
    const OutputTarget target = classify_output(path);
    int error = 0;
    const int descriptor = open_output_in_place(target, 0644, extra_flags, error);
    if (descriptor < 0) {
        OutputTarget failed = target;
        if (error != 0) failed.error = error;
        cause = output_cause(failed);
    }
    return descriptor;
}

void emu_write_dump(const char* path, const char* bytes, size_t count) {
    const char variable[] = "KALVO_SIM_DUMP";
    std::string cause;
    const int descriptor = emu_open_output_in_place(path, 0, cause);
    if (descriptor < 0) {
        emu_report_output_failure(variable, path, cause, "no dump is written");
        return;
    }
    int error = emu_write_all(descriptor, bytes, count);
    if (::close(descriptor) != 0 && error == 0) error = errno;
    if (error != 0) {
        emu_report_output_failure(variable, path, std::strerror(error), "the dump is incomplete");
    }
}
