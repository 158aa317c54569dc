#include <csignal>

#include "kvfstamp_run.h"
#include "program_start.h"

int main(int argc, char** argv) {
    if (!program_start()) return 1;
    // A closed pipe on standard output is reported as a write error, not
    // a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    return kvfstamp_run(argc, argv);
}
