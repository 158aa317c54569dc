// What a batch run is given, turned into its items in the order of -j 1:
// each PATH of the command line, then each of the list; with -r a folder is
// walked.  Shared by every program with batch runs, which examine the items
// in their own way.
#pragma once

#include <cstddef>
#include <string>

#include "batch_options.h"
#include "batch_run.h"
#include "path_list.h"
#include "tree_walk.h"

struct BatchInputs {
    const char* program; // names a PATH on standard error when even its line finds no memory
    const BatchOptions* options;
    BatchRun* batch;
    TreeWalk walk; // its filter and skipped folders set by the program
    // Folders that items waiting in the window may hold open at most,
    // beyond those the walk holds itself.
    size_t folders_in_flight;
    // With -r, a name that does not exist as given is looked up by the
    // program's trial names (true with `name` the one found); null: none.
    bool (*find_by_trial_names)(std::string& name);
};

// Adds the items of one PATH (`listed`: from the list, where "-" is not
// standard input).  A name is not looked up here unless -r must know
// whether it is a folder: the worker opens it and looks it up only when
// that fails.  False once the output failed.
bool add_batch_path(BatchInputs& inputs, const char* path, bool listed);

// Adds the items of every record of the list; a record too long for a
// path is an item of its own.  A read error of the list is reported on
// standard error and fails the run.  False once the output failed.
bool add_listed_paths(BatchInputs& inputs, PathList& list);

// The number of CPUs the process may run on.
unsigned available_cpus();
