#include <csignal>

#include "kvfstamp_run.h"

int main(int argc, char** argv) {
    // A closed pipe on standard output is reported as a write error, not
    // a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    return kvfstamp_run(argc, argv);
}
