/*
 * Guards a run against overwriting its own inputs or earlier outputs. start_output_run comes first
 * and fills in the known inputs and the file mode. For each FILE, output_path picks the name,
 * check_output examines it before reading, and check_output_is_not_input compares it with the
 * opened input. note_output_written then records the result for later FILEs to be checked against.
 * Files are compared by device and inode as well as by name, and failures go through report_file.
 */
#include "output_run.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "output_folder.h"
#include "output_names.h"
#include "terminal_text.h"

const char standard_output_name[] = "standard output";

namespace {

// The FILE that already wrote `path` in this run, or null.
const WrittenOutput* earlier_writer(const OutputRun& run, const std::string& path) {
    struct stat target;
    const bool exists = stat(path.c_str(), &target) == 0;
    for (const WrittenOutput& w : run.written) {
        // The name comparison works even when stat fails; device and inode also catch the same
        // file reached through another spelling or a link.
        if (w.path == path) return &w;
        if (exists && w.device == target.st_dev && w.inode == target.st_ino) return &w;
    }
    return nullptr;
}

} // namespace

void report_file(const OutputRun& run, const std::string& name, const std::string& text) {
    // `reported` is mutable, so it can be set through a const run. It is set for kept messages
    // too, because output_run_status needs to know that there was something to say.
    run.reported = true;
    if (run.messages != nullptr) {
        *run.messages += std::string(run.program) + ": " + stderr_name(name) + ": " + text + "\n";
        return;
    }
    std::fprintf(stderr, "%s: %s: %s\n", run.program, stderr_name(name).c_str(), text.c_str());
}

bool writes_standard_output(const OutputRun& run) {
    return run.options.to_output && run.options.output == "-";
}

bool start_output_run(OutputRun& run) {
    if (writes_standard_output(run) && run.start.closed[STDOUT_FILENO]) {
        report_file(run, standard_output_name,
                    std::string("cannot write the PNG: ") + closed_at_start_text);
        return false;
    }
    if (writes_standard_output(run) && isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "%s: standard output is a terminal; redirect it to a file or a pipe\n",
                     run.program);
        run.reported = true;
        return false;
    }
    for (const std::string& file : run.options.files) {
        struct stat input;
        const bool named = file == standard_input_file ? fstat(STDIN_FILENO, &input) == 0
                                                       : stat(file.c_str(), &input) == 0;
        // A name that cannot be looked up is passed over without a message. If its file is found
        // under another name later, check_output_is_not_input notes it then.
        if (named) note_run_input(run, input);
    }
    std::string cause;
    if (run.options.to_folder && !prepare_output_folder(run.options.folder, cause)) {
        report_file(run, run.options.folder, cause);
        return false;
    }
    run.file_mode = mode_less_umask(0666);
    return true;
}

int output_run_status(const OutputRun& run, int status) {
    // With standard error closed at start the message was lost, so the status has to carry the
    // failure; otherwise `status` passes through unchanged.
    return run.start.closed[STDERR_FILENO] && run.reported ? 1 : status;
}

void note_run_input(OutputRun& run, const struct stat& status) {
    // Only a regular file can be replaced; a device named twice is no harm.
    if (S_ISREG(status.st_mode)) run.inputs.emplace(status.st_dev, status.st_ino);
}

std::string output_path(const OutputRun& run, const std::string& found) {
    // -o is taken literally, without the ending. With -d out and the ending "-stamp.png",
    // "a/b.kvf" becomes "out/b-stamp.png".
    if (run.options.to_output) return run.options.output;
    const std::string name = output_file_name(found, run.ending);
    return run.options.to_folder ? name_in_folder(run.options.folder, name) : name;
}

bool check_output(const OutputRun& run, const std::string& found, const std::string& path,
                  OutputTarget& target) {
    // `target` is left untouched here, so for standard output the later check looks at the
    // descriptor instead.
    if (writes_standard_output(run)) return true;
    if (const WrittenOutput* earlier = earlier_writer(run, path)) {
        report_file(run, found,
                    stderr_name(path) + " was already written in this run, for " +
                        stderr_name(earlier->file));
        return false;
    }
    // Looked at before the FILE is read: a folder or a dangling link there
    // is refused, whatever the FILE holds.
    target = classify_output(path);
    if (target.kind == OutputKind::refused) {
        // A refusal caused by the containing folder is reported under the folder's name, not the
        // output's.
        if (!target.refused_folder.empty()) {
            report_file(run, target.refused_folder, folder_refusal_text(target));
        } else {
            report_file(run, path, "cannot write the PNG: " + output_cause(target));
        }
        return false;
    }
    return true;
}

bool check_output_is_not_input(OutputRun& run, const std::string& found, const std::string& path,
                               const OutputTarget& target, const struct stat& input) {
    // Device and inode both 0 mean the input's status is unknown; take_standard_input passes such
    // a cleared status when fstat fails. Only the name comparison can then find a clash.
    const bool known_input = input.st_ino != 0 || input.st_dev != 0;
    if (known_input) note_run_input(run, input);
    std::pair<dev_t, ino_t> output{};
    bool output_exists = false;
    std::string output_name = "the output " + stderr_name(path);
    if (writes_standard_output(run)) {
        struct stat status;
        output_exists = fstat(STDOUT_FILENO, &status) == 0;
        output = {status.st_dev, status.st_ino};
        output_name = standard_output_name;
    } else if (target.kind == OutputKind::regular || target.kind == OutputKind::stream) {
        output_exists = true;
        output = {target.device, target.inode};
    }
    const bool same_file =
        output_exists && known_input && output.first == input.st_dev && output.second == input.st_ino;
    // The name test is skipped for standard output because "-" stands for standard input as a FILE
    // and for standard output after -o; equal names there do not mean the same file.
    if ((!writes_standard_output(run) && path == found) || same_file) {
        report_file(run, found, output_name + " is the file itself");
        return false;
    }
    // This FILE was itself added to the inputs above, so the same-file test has to come first for
    // the message to be right.
    if (output_exists && run.inputs.count(output) != 0) {
        report_file(run, found, output_name + " is another input of this run");
        return false;
    }
    return true;
}

void note_output_written(OutputRun& run, const std::string& found, const std::string& path) {
    struct stat written;
    // Looked up after writing, so the inode is that of the file now under this name. If the lookup
    // fails, nothing is recorded.
    if (stat(path.c_str(), &written) == 0) {
        run.written.push_back(WrittenOutput{path, found, written.st_dev, written.st_ino});
    }
}

std::string system_error_text(int error) {
    return error != 0 ? std::strerror(error) : "unknown cause";
}

bool take_standard_input(OutputRun& run, OutputTarget& target, StandardInput& taken) {
    const std::string name = standard_input_file;
    const std::string& path = run.options.output;
    if (run.start.closed[STDIN_FILENO]) {
        report_file(run, name, std::string("cannot read: ") + closed_at_start_text);
        return false;
    }
    struct stat input {};
    if (fstat(STDIN_FILENO, &input) != 0) input = {};
    // Both checks run before anything is read, so a refused output consumes no input. Their order
    // matters: the first fills `target` for the second.
    if (!check_output(run, name, path, target) ||
        !check_output_is_not_input(run, name, path, target, input)) {
        return false;
    }
    taken = StandardInput{};
    const StandardInputResult read = read_standard_input(STDIN_FILENO, taken);
    switch (read.status) {
    case standard_input_ok: return true;
    case standard_input_read_failed:
        report_file(run, name, "cannot read: " + system_error_text(read.system_error));
        return false;
    case standard_input_spool_failed:
        report_file(run, name,
                    std::string("cannot keep standard input in a temporary file in ") +
                        stderr_name(standard_input_spool_folder()) + ": " +
                        system_error_text(read.system_error));
        return false;
    }
    // Reached only for a status outside the cases above, which counts as a failure but prints
    // nothing.
    return false;
}
