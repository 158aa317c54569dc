/*
 * Runs the stamp tool from command line to exit status: options are parsed, the output place is
 * checked once, then the files are handled in turn, and a failure in one does not stop the others.
 * For one file, the name is resolved, the PNG's path is checked, the file is opened and its
 * picture read, and only then is a PNG written. The StampRun passed along carries the options, the
 * shared buffers and the list of PNGs written so far, against which later files are checked.
 */
#include "kvfstamp_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command_line.h"
#include "kvf/lookup.h"
#include "kvf/source.h"
#include "output_folder.h"
#include "output_target.h"
#include "stamp_messages.h"
#include "stamp_names.h"
#include "stamp_options.h"
#include "stamp_png.h"
#include "stamp_reading.h"

namespace {

const char program_name[] = "kvfstamp";
const char standard_output_name[] = "standard output";
const char png_failure[] = "cannot write the PNG: ";

// A PNG written in this run, so that no later FILE replaces it.
struct WrittenOutput {
    std::string path;
    std::string file;
    // Device and inode together identify a file, so a second path to the same PNG, through a link
    // for instance, is recognised too.
    dev_t device;
    ino_t inode;
};

struct StampRun {
    StampOptions options;
    mode_t file_mode; // 0666 less the umask
    StampBuffers buffers;
    std::vector<WrittenOutput> written;
};

void report(const std::string& name, const std::string& text) {
    std::fprintf(stderr, "%s: %s: %s\n", program_name, name.c_str(), text.c_str());
}

// A system_error of 0 means that no errno value applies, and the error's own message gives the
// cause.
std::string write_error_text(const PngWriteError& error) {
    const char* cause = error.system_error != 0 ? std::strerror(error.system_error) : error.message;
    return png_failure + std::string(cause);
}

std::string output_path(const StampRun& run, const std::string& found) {
    if (run.options.to_output) return run.options.output;
    const std::string name = stamp_output_name(found);
    return run.options.to_folder ? name_in_folder(run.options.folder, name) : name;
}

// The FILE that already wrote `path` in this run, or null.
const WrittenOutput* earlier_writer(const StampRun& run, const std::string& path) {
    struct stat target;
    // A path that does not exist yet has no inode to compare, so it can match an earlier output by
    // its text alone.
    const bool exists = stat(path.c_str(), &target) == 0;
    for (const WrittenOutput& w : run.written) {
        if (w.path == path) return &w;
        if (exists && w.device == target.st_dev && w.inode == target.st_ino) return &w;
    }
    return nullptr;
}

bool write_picture(StampRun& run, const std::string& found, const std::string& path,
                   const OutputTarget& target, const StampPicture& picture) {
    PngWriteError error;
    // Nothing is recorded for standard output: -o takes a single FILE, so no later one could
    // replace it.
    if (run.options.to_output && run.options.output == "-") {
        if (!write_png_stream(stdout, picture, error)) {
            report(standard_output_name, write_error_text(error));
            return false;
        }
        return true;
    }
    if (!write_png_file(target, picture, run.file_mode, ".kvfstamp", error)) {
        report(path, write_error_text(error));
        return false;
    }
    struct stat written;
    // Looked up after the write, when the path leads to the finished PNG. If this stat fails the
    // PNG still counts as written and is just not recorded.
    if (stat(path.c_str(), &written) == 0) {
        run.written.push_back(WrittenOutput{path, found, written.st_dev, written.st_ino});
    }
    return true;
}

bool stamp_one_file(StampRun& run, const std::string& given) {
    // The lookup takes this by reference and can change it to the name that exists, so later
    // messages and the PNG's name follow the file really used.
    std::string found = given;
    uint64_t size = 0;
    if (kvf_find_file(found, size).status != kvf_ok) {
        report(given, "no such file (also tried the .kvf, .ozl, .pmr, .hyq and .zeb names)");
        return false;
    }
    const std::string path = output_path(run, found);
    const bool to_stdout = run.options.to_output && run.options.output == "-";
    if (!to_stdout) {
        // Two inputs can lead to one output: photo.kvf and photo.ozl both give photo-stamp.png,
        // and the second is refused.
        if (const WrittenOutput* earlier = earlier_writer(run, path)) {
            report(found, path + " was already written in this run, for " + earlier->file);
            return false;
        }
    }
    // Where the PNG goes is looked at before the FILE is read: a folder or
    // a dangling link there is refused, whatever the FILE holds.
    OutputTarget target{};
    if (!to_stdout) {
        target = classify_output(path);
        if (target.kind == OutputKind::refused) {
            report(path, png_failure + output_cause(target));
            return false;
        }
    }

    int descriptor = -1;
    const KvfResult opened = kvf_open_file(found, descriptor);
    if (opened.status == kvf_not_a_file) {
        report(found, "not a regular file");
        return false;
    }
    if (opened.status != kvf_ok) {
        report(found, std::string("cannot open: ") + std::strerror(opened.system_error));
        return false;
    }
    // From here on the descriptor is open, so failures leave ok false and fall through to the one
    // close below instead of returning early.
    bool ok = false;
    KvfSource source{};
    const KvfResult made = kvf_source_from_descriptor(source, descriptor);
    if (made.status != kvf_ok) {
        report(found, std::string("cannot read: ") + kvf_status_text(made.status));
    } else if (!to_stdout && (path == found || output_is_open_file(target, descriptor))) {
        // Refused before anything is written, since the PNG would replace its own source. Equal
        // paths show it directly; the check against the open descriptor covers the same file under
        // another name.
        report(found, "the output " + path + " is the file itself");
    } else {
        StampPicture picture;
        const StampOutcome outcome =
            read_stamp_picture(source, run.options.from_image, run.buffers, picture);
        if (outcome.problem != stamp_problem_none) {
            report(found, stamp_problem_text(outcome));
        } else {
            // A warning does not fail the file: it is reported and the PNG is still written.
            const std::string warning = stamp_warning_text(outcome);
            if (!warning.empty()) report(found, warning);
            ok = write_picture(run, found, path, target, picture);
        }
    }
    close(descriptor);
    return ok;
}

} // namespace

int kvfstamp_run(int argc, char** argv) {
    StampRun run{};
    std::string error;
    if (!parse_stamp_options(argc, argv, run.options, error)) {
        std::fputs(usage_error_line(program_name, error).c_str(), stderr);
        return usage_error_status;
    }
    if (run.options.help || run.options.version) {
        std::fputs(run.options.help ? stamp_help_text : version_line(program_name).c_str(), stdout);
        // Flushed here so that a failed write of the buffered text shows in the exit status.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // Checked once, before any FILE is read: binary data never goes to a
    // terminal, and a folder that cannot take the PNGs fails the run once
    // instead of every FILE in turn.
    if (run.options.to_output && run.options.output == "-" && isatty(STDOUT_FILENO)) {
        std::fprintf(stderr,
                     "%s: standard output is a terminal; redirect it to a file or a pipe\n",
                     program_name);
        return 1;
    }
    if (run.options.to_folder && !prepare_output_folder(run.options.folder, error)) {
        report(run.options.folder, error);
        return 1;
    }
    // Worked out once for the whole run; a umask of 022 gives 0644.
    run.file_mode = mode_less_umask(0666);
    int status = 0;
    for (const std::string& file : run.options.files) {
        // The status moves only from 0 to 1, so a later success cannot hide an earlier failure.
        if (!stamp_one_file(run, file)) status = 1;
    }
    return status;
}
