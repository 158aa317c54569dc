// Examining one item of a batch run (a named file, a file a walk found, a
// folder that could not be read, standard input) into its report line.
// Safe to call from several threads at once, each with its own examiner.
#pragma once

#include <string>

#include "batch/file_check.h"
#include "batch_run.h"
#include "batch/kvfinfo_options.h"

struct ExaminationSettings {
    KvfinfoMode mode;
    bool tables;
    bool quick;    // the image data is not walked
    bool terminal; // standard output is a terminal: check lines show names terminal-safe
};

// The work of a batch run: each item's line in the mode's form.  The
// settings must outlive the run.
BatchWork examination_work(const ExaminationSettings& settings);

// The line of a record already filled in, problems ordered; its verdict.
// `given` is the name the PATH gave when the lookup read another file, else
// empty.
KvfVerdict append_report_line(std::string& out, const std::string& path, const std::string& given,
                              FileCheck& check, const ExaminationSettings& settings);
