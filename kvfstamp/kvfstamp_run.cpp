#include "kvfstamp_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "command_line.h"
#include "reader/lookup.h"
#include "reader/source.h"
#include "output_run.h"
#include "output_target.h"
#include "run_png.h"
#include "stamp_messages.h"
#include "stamp_options.h"
#include "stamp_png.h"
#include "stamp_reading.h"

namespace {

const char program_name[] = "kvfstamp";

struct StampRun {
    OutputRun outputs;
    bool from_image;
    StampBuffers buffers;
};

// The stamp of the file behind `source` into its PNG at `path`.
bool stamp_source(StampRun& run, const KvfSource& source, const std::string& name,
                  const std::string& path, const OutputTarget& target) {
    StampPicture picture;
    const StampOutcome outcome = read_stamp_picture(source, run.from_image, run.buffers, picture);
    if (outcome.problem != stamp_problem_none) {
        report_file(run.outputs, name, stamp_problem_text(outcome));
        return false;
    }
    const std::string warning = stamp_warning_text(outcome);
    if (!warning.empty()) report_file(run.outputs, name, warning);
    PngWriteError error;
    return write_run_png(run.outputs, name, path, target, picture, error);
}

bool stamp_one_file(StampRun& run, const std::string& given) {
    std::string found = given;
    uint64_t size = 0;
    if (kvf_find_file(found, size).status != kvf_ok) {
        report_file(run.outputs, given, file_not_found_text);
        return false;
    }
    const std::string path = output_path(run.outputs, found);
    OutputTarget target{};
    if (!check_output(run.outputs, found, path, target)) return false;

    int descriptor = -1;
    const KvfResult opened = kvf_open_file(found, descriptor);
    if (opened.status == kvf_not_a_file) {
        report_file(run.outputs, found, "not a regular file");
        return false;
    }
    if (opened.status != kvf_ok) {
        report_file(run.outputs, found,
                    std::string("cannot open: ") + std::strerror(opened.system_error));
        return false;
    }
    bool ok = false;
    KvfSource source{};
    struct stat input {};
    if (fstat(descriptor, &input) != 0) input = {};
    const KvfResult made = kvf_source_from_descriptor(source, descriptor);
    if (made.status != kvf_ok) {
        report_file(run.outputs, found,
                    std::string("cannot read: ") + kvf_status_text(made.status));
    } else if (check_output_is_not_input(run.outputs, found, path, target, input)) {
        ok = stamp_source(run, source, found, path, target);
    }
    close(descriptor);
    return ok;
}

// "-" (with -o): standard input taken whole, then read as any FILE.
bool stamp_standard_input(StampRun& run) {
    const std::string name = standard_input_file;
    OutputTarget target{};
    StandardInput taken{};
    if (!take_standard_input(run.outputs, target, taken)) return false;
    bool ok = false;
    KvfSource source{};
    KvfResult made{kvf_ok, 0, 0};
    if (taken.data != nullptr) {
        source = kvf_source_from_memory(taken.data, static_cast<size_t>(taken.size));
    } else {
        made = kvf_source_from_descriptor(source, taken.descriptor);
    }
    if (made.status != kvf_ok) {
        report_file(run.outputs, name, std::string("cannot read: ") + kvf_status_text(made.status));
    } else {
        ok = stamp_source(run, source, name, run.outputs.options.output, target);
    }
    release_standard_input(taken);
    return ok;
}

} // namespace

int kvfstamp_run(int argc, char** argv, const ProgramStart& start) {
    StampRun run{};
    run.outputs.program = program_name;
    run.outputs.start = start;
    run.outputs.ending = "-stamp.png";
    StampOptions options;
    std::string error;
    if (!parse_stamp_options(argc, argv, options, error)) {
        std::fputs(usage_error_line(program_name, error).c_str(), stderr);
        return usage_error_status;
    }
    if (options.outputs.help || options.outputs.version) {
        return print_program_text(program_name, start,
                                  options.outputs.help ? stamp_help_text
                                                       : version_line(program_name));
    }
    run.outputs.options = options.outputs;
    run.from_image = options.from_image;
    if (!start_output_run(run.outputs)) return 1;
    int status = 0;
    for (const std::string& file : run.outputs.options.files) {
        const bool ok =
            file == standard_input_file ? stamp_standard_input(run) : stamp_one_file(run, file);
        if (!ok) status = 1;
    }
    return output_run_status(run.outputs, status);
}
