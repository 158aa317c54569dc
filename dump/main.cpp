#include <unistd.h>

#include <cstdio>

#include "kvfinfo_run.h"
#include "program_start.h"

int main(int argc, char** argv) {
    ProgramStart start;
    if (!program_start(start)) return 1;
    // A reader gone from the classic report ends it as it always did; the
    // modes for scripts ignore SIGPIPE themselves and report the write.
    program_signals(BrokenPipe::ends_the_program);
    // Every form of kvfinfo writes to standard output: one closed at start
    // would take the whole run to /dev/null.
    if (start.closed[STDOUT_FILENO]) {
        std::fprintf(stderr, "kvfinfo: cannot write to standard output: %s\n",
                     closed_at_start_text);
        return 1;
    }
    return kvfinfo_run(argc, argv);
}
