// Where a named output goes, decided before anything is written, so that a
// program never replaces what it was not asked to write: a device node, a
// FIFO, a symbolic link or a folder that happens to carry the name.
#pragma once

#include <sys/types.h>

#include <string>

enum class OutputKind {
    absent,  // nothing there: a new file
    regular, // a regular file: replaced as a whole, or rewritten in place
    stream,  // a character or block device, FIFO or socket: written into as it is
    refused, // a folder, a dangling symbolic link, a name that cannot be examined
};

struct OutputTarget {
    OutputKind kind;
    // Where the writing happens: the name itself, or, for a symbolic link,
    // its final target (the link stays a link).
    std::string path;
    dev_t device; // regular and stream: the file that is there
    ino_t inode;
    mode_t permissions;  // regular: its permission bits, which a replacement keeps
    int error;           // refused: the cause as an errno, or 0 when `refusal` says it
    const char* refusal; // refused: the cause as text when it has no errno
};

// Looks at `name` (lstat, then the final target of a symbolic link).
OutputTarget classify_output(const std::string& name);

// The cause of a refusal, or of a failure with `error`, as text.
std::string output_cause(const OutputTarget& target);

// True when the target is the file open on `descriptor`: the same device
// and inode, whatever name reaches it (a hard or symbolic link).
bool output_is_open_file(const OutputTarget& target, int descriptor);

// `mode` less the process's umask.
mode_t mode_less_umask(mode_t mode);

// Written in place (a trace, a dump: what is written survives a crash):
// opens the target for writing.  A regular file is emptied and keeps its
// permission bits, an absent one is created with `new_mode` (which the
// umask reduces), a stream is opened as it is, with neither O_CREAT nor
// O_TRUNC.  `extra_flags` are added (O_APPEND).  Returns the descriptor, or
// -1 with `error` set; a refused target gives -1 with `error` 0.
int open_output_in_place(const OutputTarget& target, mode_t new_mode, int extra_flags, int& error);

// Replaced as a whole: a regular or absent target is written into a
// temporary file beside it (named PREFIX-XXXXXX) with the old file's
// permission bits or `new_mode`, and renamed over it once complete; a
// stream target is opened as it is and written into directly.
struct OutputReplacement {
    int descriptor;        // where to write; the caller closes it, checking close()
    std::string temporary; // the temporary file, or "" for a stream
    std::string path;      // what the temporary file replaces
};

// Opens the descriptor to write into; false with `error` set (0 for a
// refused target).  `new_mode` is used exactly: pass it through
// mode_less_umask for today's habit.
bool begin_output_replacement(const OutputTarget& target, const char* temporary_prefix,
                              mode_t new_mode, OutputReplacement& replacement, int& error);
// After the descriptor was closed without error: renames the temporary file
// over the target.  On failure the temporary file is removed.
bool commit_output_replacement(OutputReplacement& replacement, int& error);
// After a failure: removes the temporary file (the descriptor is closed
// already), leaving the old file whole.
void discard_output_replacement(OutputReplacement& replacement);
