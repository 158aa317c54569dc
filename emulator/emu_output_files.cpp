/*
 * Opens and writes the emulated board's output files and reports their failures on standard error.
 * A path is classified and then opened in place, and the bytes go out through one write loop that
 * returns an errno instead of printing. The refusal checks compare a file's identity with that of
 * the file being shown. The dump runs through all of these steps, in the order refuse, open,
 * write, close.
 */
#include "emu_output_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "output_target.h"
#include "terminal_text.h"

namespace {

// The emulated board is part of minishow only.
const char program_name[] = "minishow";

// Inode numbers are unique only within one device, so both must match. Comparing identity instead
// of names also finds the shown file under another path or link. While known is false nothing
// matches.
bool is_shown(const EmuShownFile& shown, dev_t device, ino_t inode) {
    return shown.known && shown.device == device && shown.inode == inode;
}

void report_shown(const char* variable, const char* path) {
    std::fprintf(stderr, "%s: %s=%s: is the file being shown\n", program_name, variable,
                 stderr_name(path).c_str());
}

} // namespace

void emu_report_output_failure(const char* variable, const char* path, const std::string& cause,
                               const char* consequence) {
    std::fprintf(stderr, "%s: %s=%s: %s; %s\n", program_name, variable, stderr_name(path).c_str(),
                 cause.c_str(), consequence);
}

bool emu_refuse_shown_descriptor(const EmuShownFile& shown, int descriptor, const char* variable,
                                 const char* path) {
    struct stat status;
    // A failed fstat counts as not shown, so the output goes ahead.
    if (fstat(descriptor, &status) != 0 || !is_shown(shown, status.st_dev, status.st_ino)) {
        return false;
    }
    report_shown(variable, path);
    return true;
}

bool emu_refuse_shown_path(const EmuShownFile& shown, const char* variable, const char* path) {
    struct stat status;
    // stat follows links, so a link to the shown file is refused too. A path that does not exist
    // yet fails here and is left for the open to create.
    if (stat(path, &status) != 0 || !is_shown(shown, status.st_dev, status.st_ino)) return false;
    report_shown(variable, path);
    return true;
}

int emu_open_output_in_place(const char* path, int extra_flags, std::string& cause, bool empty) {
    const OutputTarget target = classify_output(path);
    int error = 0;
    const int descriptor = open_output_in_place(target, 0644, extra_flags, error, empty);
    if (descriptor < 0) {
        // The classification may already carry the cause; an error from the open itself, when
        // there is one, takes its place.
        OutputTarget failed = target;
        if (error != 0) failed.error = error;
        cause = output_cause(failed);
    }
    return descriptor;
}

void emu_write_dump(const char* path, const char* bytes, size_t count, const EmuShownFile& shown) {
    const char variable[] = "KALVO_SIM_DUMP";
    // This has to precede the open, which empties a regular file.
    if (emu_refuse_shown_path(shown, variable, path)) return;
    std::string cause;
    const int descriptor = emu_open_output_in_place(path, 0, cause);
    if (descriptor < 0) {
        emu_report_output_failure(variable, path, cause, "no dump is written");
        return;
    }
    int error = emu_write_all(descriptor, bytes, count);
    // Some write errors surface only at close. An earlier write error is kept, as it is the first
    // cause.
    if (::close(descriptor) != 0 && error == 0) error = errno;
    if (error != 0) {
        emu_report_output_failure(variable, path, std::strerror(error), "the dump is incomplete");
    }
}

int emu_write_all(int fd, const char* data, size_t count) {
    while (count > 0) {
        // A write may take only part of the data: if 4096 of 10000 bytes go out, the next round
        // starts at byte 4096 with 5904 left.
        ssize_t written = ::write(fd, data, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        // No progress and no errno: returning EIO keeps the loop from spinning forever.
        if (written == 0) {
            return EIO;
        }
        data += written;
        count -= static_cast<size_t>(written);
    }
    return 0;
}
