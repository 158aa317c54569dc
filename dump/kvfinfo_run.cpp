/*
 * Dispatches on argv[1] alone, so a mode option placed later selects nothing here.
 */
#include "kvfinfo_run.h"

#include "batch/kvfinfo_modes.h"
#include "batch/kvfinfo_options.h"
#include "classic/kvfinfo_run.h"

int kvfinfo_run(int argc, char** argv) {
    if (argc > 1 && is_mode_option(argv[1])) return kvfinfo_modes_main(argc, argv);
    return kvfinfo_main(argc, argv);
}
