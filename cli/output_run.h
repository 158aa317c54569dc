// One run of a program that writes one file per FILE (kvfstamp,
// kvfconvert): what is checked once before any FILE is read, each FILE's
// output name and the checks made before the FILE is read, and the outputs
// written so far, so that no FILE of the run replaces another's.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "output_options.h"
#include "program_start.h"
#include "output_target.h"
#include "standard_input.h"

// An output written in this run.
struct WrittenOutput {
    std::string path;
    std::string file; // the FILE it was written for
    dev_t device;
    ino_t inode;
};

struct OutputRun {
    const char* program; // the start of every message: "PROGRAM: NAME: CAUSE"
    const char* ending;  // what replaces a FILE's last extension: "-stamp.png", ".png"
    OutputOptions options;
    ProgramStart start; // the standard descriptors as the program found them
    mode_t file_mode;   // of a new file: 0666 less the umask
    std::vector<WrittenOutput> written;
    // The run's inputs by device and inode: every FILE named (as given) and
    // every file read, so that no output replaces any of them.
    std::set<std::pair<dev_t, ino_t>> inputs;
    // A message was written to standard error (counted so that a run whose
    // standard error was closed at start ends with status 1).
    mutable bool reported;
    // Where the messages go: null for standard error; in a batch run each
    // FILE's messages are kept and written in the order of the FILEs.
    std::string* messages;
};

// The name printed for standard output.
extern const char standard_output_name[];

// "PROGRAM: NAME: TEXT" on standard error, or into the run's messages,
// NAME made safe for a terminal as kvfinfo --check writes names.
void report_file(const OutputRun& run, const std::string& name, const std::string& text);

// True with -o -.
bool writes_standard_output(const OutputRun& run);

// Checked once, before any FILE is read, so that nothing binary goes to a
// terminal and a folder that cannot take the outputs fails the run once
// instead of every FILE in turn: -o - with standard output on a terminal
// or closed at start is refused, and -d DIR is made ready (created when
// missing).  Sets the run's file mode and notes the FILEs named (standard
// input for "-") as inputs.  False when the run must end with status 1
// (reported).
bool start_output_run(OutputRun& run);

// The run's exit status from `status`: 1 when a message was meant for a
// standard error that was closed at start.
int output_run_status(const OutputRun& run, int status);

// Notes the file of `status`, when it is a regular file, as an input of
// the run.
void note_run_input(OutputRun& run, const struct stat& status);

// Where the output of the FILE found as `found` goes: -o's name, or the
// FILE's name with `ending`, in -d's folder or beside the FILE.
std::string output_path(const OutputRun& run, const std::string& found);

// Before the FILE is read: the output was not already written in this
// run, and its name is not refused (a folder, a dangling link, a file the
// program may not write, a folder that cannot take a new file).  Fills
// `target`; true at once for standard output.  False when it was reported.
bool check_output(const OutputRun& run, const std::string& found, const std::string& path,
                  OutputTarget& target);

// Once the FILE is open (`input` its status, noted as an input of the
// run): the output (standard output too) is not the FILE itself, by name or
// as the same file on disk, nor another input of the run.  False when it
// was reported.
bool check_output_is_not_input(OutputRun& run, const std::string& found, const std::string& path,
                               const OutputTarget& target, const struct stat& input);

// Records an output written for `found`.
void note_output_written(OutputRun& run, const std::string& found, const std::string& path);

// For the FILE "-" (with -o): checks the output as for any FILE, then takes
// standard input whole (spooled to a temporary file past 16 MiB).  Fills
// `target` and `taken`; false when it was reported.  The caller releases
// `taken` with release_standard_input.
bool take_standard_input(OutputRun& run, OutputTarget& target, StandardInput& taken);

// The system's text for an errno value, or "unknown cause" for 0.
std::string system_error_text(int error);
