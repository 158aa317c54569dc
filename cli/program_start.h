// What every program of kvftools does first, before it opens anything.
#pragma once

// The standard descriptors as the program found them.
struct ProgramStart {
    // Descriptor 0, 1 or 2 was closed when the program started (it is now
    // open on /dev/null): what is meant for it reaches no one, so a write
    // meant for standard output or a read of standard input fails, and a
    // message meant for standard error makes the exit status 1.
    bool closed[3];
};

// The cause named when a descriptor was found closed.
extern const char closed_at_start_text[];

// Makes sure descriptors 0, 1 and 2 are open (on /dev/null when closed), so
// that no file the program opens later can take the place of standard
// input, output or error, and records in `start` which were closed; and
// ignores SIGXFSZ, so that a file-size limit turns into a write error
// (EFBIG) the program reports instead of a death that leaves temporary
// files behind.  Returns false only when a closed descriptor could not be
// reopened; the program then stops with status 1.
bool program_start(ProgramStart& start);

// What a closed pipe does to the program.
enum class BrokenPipe {
    ends_the_program, // SIGPIPE keeps its default action
    is_a_write_error, // SIGPIPE is ignored: the write fails with EPIPE
};

// The signals every program sets second: SIGTERM, SIGHUP and SIGINT remove
// the temporary file being written (see output_target.h) and then end the
// program as the signal does by default (a signal the program inherited as
// ignored stays ignored); SIGPIPE as `pipe` says.
void program_signals(BrokenPipe pipe);
