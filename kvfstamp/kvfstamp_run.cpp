/*
 * Turns each named KVF file into one PNG: the arguments are parsed, the shared output state is
 * started, then each FILE in turn is opened, read into a picture, written and closed. One StampRun
 * carries the options and the pixel buffers from file to file, so a picture points into memory
 * that the next file reuses and has to be written before that. A file that fails sets the status
 * to 1 and the loop goes on with the next one.
 */
#include "kvfstamp_run.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include <kvf/kvf.h>

#include "command_line.h"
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
    KvfOptions reader_options;
    StampBuffers buffers;
};

// The stamp of the FILE an open reader holds into its PNG.
bool stamp_file(StampRun& run, const RunFile& file) {
    StampPicture picture;
    const StampOutcome outcome =
        read_stamp_picture(file.reader, run.from_image, run.buffers, picture);
    if (outcome.problem != stamp_problem_none) {
        report_file(run.outputs, file.found, stamp_problem_text(outcome));
        return false;
    }
    // A warning does not stop the file: the picture is still written, and the result depends on
    // the write alone.
    const std::string warning = stamp_warning_text(outcome);
    if (!warning.empty()) report_file(run.outputs, file.found, warning);
    PictureWriteError error;
    return write_run_png(run.outputs, file.found, file.path, file.target, picture, error);
}

bool stamp_one_file(StampRun& run, const std::string& given) {
    RunFile file;
    if (!open_run_file(run.outputs, run.reader_options, given, file)) return false;
    const bool ok = stamp_file(run, file);
    // Closed whether or not the stamp was written, so a failed FILE leaves no reader behind for
    // the next turn.
    kvf_close(file.reader);
    return ok;
}

// "-" (with -o): standard input taken whole, then read as any FILE.
bool stamp_standard_input(StampRun& run) {
    RunFile file;
    StandardInput taken{};
    if (!open_run_standard_input(run.outputs, run.reader_options, file, taken)) return false;
    const bool ok = stamp_file(run, file);
    kvf_close(file.reader);
    // Released only after the reader is closed, because the reader was opened on the input held in
    // `taken`.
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
    // Answered before start_output_run, so no output is prepared for them. With both flags set the
    // help text is printed.
    if (options.outputs.help || options.outputs.version) {
        return print_program_text(program_name, start,
                                  options.outputs.help ? stamp_help_text
                                                       : version_line(program_name));
    }
    run.outputs.options = options.outputs;
    run.from_image = options.from_image;
    run.reader_options = stamp_reader_options();
    if (!start_output_run(run.outputs)) return 1;
    int status = 0;
    for (const std::string& file : run.outputs.options.files) {
        const bool ok =
            file == standard_input_file ? stamp_standard_input(run) : stamp_one_file(run, file);
        if (!ok) status = 1;
    }
    return output_run_status(run.outputs, status);
}
