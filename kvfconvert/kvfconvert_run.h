// kvfconvert [-o OUT | -d DIR] [-t FORMAT] FILE...: each KVF FILE's full
// image as PNG, TIFF, Netpbm or KVF, each PNG FILE as KVF, with the file's
// metadata.
#pragma once

#include <string>

#include "output_format.h"
#include "output_run.h"
#include "program_start.h"

// The whole run; returns the exit status (0, 1 when any FILE failed, 2
// for a usage error).  Callable more than once in a process.
// `start` says which standard descriptors were closed at the start.
int kvfconvert_run(int argc, char** argv, const ProgramStart& start = ProgramStart{});

enum ConvertOutcome {
    converted,
    convert_failed,
    convert_skipped, // -n: the output exists
};

// In a batch run, the outputs the run's FILEs claim: a FILE may write an
// output only when no FILE before it in the run wrote it, whatever order
// the jobs go in.  `claim` waits until every earlier FILE said which output
// it writes; false, with the earlier FILE, when one of them wrote it.
// `settle` says whether the claimed output was written.
struct OutputClaim {
    void* context;
    bool (*claim)(void* context, const std::string& path, const std::string& file,
                  std::string& earlier);
    void (*settle)(void* context, bool written);
};

struct ConvertSettings {
    bool no_clobber;             // -n
    bool verbose;                // -v: a line for each skip
    bool quiet;                  // -q: no warnings
    const OutputClaim* claims;   // null outside a batch run
    const FormatOptions* format; // -t and how each format is written; null: the defaults
};

// One FILE named (on the command line or in a list), found by its trial
// names; its messages go to the run's.
ConvertOutcome convert_file(OutputRun& run, const ConvertSettings& settings,
                            const std::string& given);
// A file a walk found: `name` in the open `folder`, printed as `found`, its
// output written to `path`.
ConvertOutcome convert_file_at(OutputRun& run, const ConvertSettings& settings, int folder,
                               const std::string& name, const std::string& found,
                               const std::string& path);
