#include <csignal>

#include "kvf_thumbnailer_run.h"
#include "program_start.h"

int main(int argc, char** argv) {
    if (!program_start()) return 1;
    std::signal(SIGPIPE, SIG_IGN);
    return kvf_thumbnailer_run(argc, argv);
}
