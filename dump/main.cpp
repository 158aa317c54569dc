#include "kvfinfo_run.h"
#include "program_start.h"

int main(int argc, char** argv) {
    if (!program_start()) return 1;
    return kvfinfo_run(argc, argv);
}
