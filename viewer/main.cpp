#include "program_start.h"
#include "viewer_run.h"

int main(int argc, char** argv) {
    ProgramStart start;
    if (!program_start(start)) return 1;
    // A reader gone from standard output must not end the run before the
    // board is restored.
    program_signals(BrokenPipe::is_a_write_error);
    return viewer_run(argc, argv, start, nullptr);
}
