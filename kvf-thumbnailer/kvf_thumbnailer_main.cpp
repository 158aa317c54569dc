#include "kvf_thumbnailer_run.h"
#include "program_start.h"

int main(int argc, char** argv) {
    ProgramStart start;
    if (!program_start(start)) return 1;
    // A closed pipe on standard output is reported as a write error, not
    // a silent death.
    program_signals(BrokenPipe::is_a_write_error);
    return kvf_thumbnailer_run(argc, argv, start);
}
