// Where a named output goes, decided before anything is written, so that a
// program never replaces what it was not asked to write: a device node, a
// FIFO, a symbolic link or a folder that happens to carry the name.
#pragma once

#include <sys/types.h>

#include <string>

enum class OutputKind {
    absent,  // nothing there: a new file
    regular, // a regular file the program may write: replaced as a whole, or
             // rewritten in place
    stream,  // a character or block device, FIFO or socket: written into as it is
    refused, // a folder, a dangling symbolic link, a name that cannot be
             // examined, a file the program may not write, a new file in a
             // folder it may not write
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
    // refused: the folder that cannot take a new file (its name as the
    // message shows it, "." for the current one), or "" when the refusal
    // is the file's own.
    std::string refused_folder;
    // regular: its folder cannot take a new file (not writable, or sticky
    // and another user's), so a replacement is written into the file
    // itself, as cp does; the old content is then gone from the start.
    bool in_place;
};

// Looks at `name` (lstat, then the final target of a symbolic link), and
// at whether the program may write it (faccessat with the effective ids):
// an existing regular file it may not write is refused with the cause, as
// cp refuses it, and so is a new file in a folder it may not write.
OutputTarget classify_output(const std::string& name);

// The cause of a refusal, or of a failure with `error`, as text; a refused
// folder is named: "cannot write into the folder DIR: CAUSE".
std::string output_cause(const OutputTarget& target);

// The cause of a refused folder without its name: "cannot write into the
// folder: CAUSE", for a message that names the folder first.
std::string folder_refusal_text(const OutputTarget& target);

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
// -1 with `error` set; a refused target gives -1 with `error` 0.  With
// `empty` false a regular file is opened as it is, to be emptied later by
// empty_output_in_place, once it is known that it may be.
int open_output_in_place(const OutputTarget& target, mode_t new_mode, int extra_flags, int& error,
                         bool empty = true);
// Empties a regular file opened by open_output_in_place with `empty`
// false (a stream is left as it is); false with errno.
bool empty_output_in_place(int descriptor);

// Replaced as a whole: a regular or absent target is written into a
// temporary file beside it (named PREFIX-XXXXXX) with the old file's
// permission bits or `new_mode`, and renamed over it once complete; the
// termination signals remove the temporary file (see program_signals).  A
// stream target, and a regular one `in_place`, is opened as it is (the
// file emptied) and written into directly.
struct OutputReplacement {
    int descriptor;        // where to write; the caller closes it, checking close()
    std::string temporary; // the temporary file, or "" when written directly
    std::string path;      // what the temporary file replaces
    int held_slot;         // the temporary file's slot for the signals, or -1
};

// True when the target is written directly, so that a failure half-way
// cannot leave the old file whole: a stream, or a regular file in place.
bool output_is_written_directly(const OutputTarget& target);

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
