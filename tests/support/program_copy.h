// A copy of a built program that any user can run: the runs as an
// unprivileged user must not depend on that user reaching the build tree,
// which lies wherever the checkout is (under root's mode-0700 home folder
// on a fresh machine).
#pragma once

#include <string>

struct ProgramCopy {
    std::string folder;  // mode 0755, under the system's temporary folder
    std::string program; // the copy of the program in it
    // The folder, when a library the program loads had to be copied into
    // it too: the run's LD_LIBRARY_PATH.  Empty when none had to.
    std::string library_path;
};

// Copies `program` into a fresh folder that everyone may enter, with every
// shared library it loads from a place that others cannot reach.  False
// (with the cause on standard error) when a copy could not be made.
bool make_program_copy(const std::string& program, ProgramCopy& copy);

// Removes the folder and everything in it.
void remove_program_copy(ProgramCopy& copy);
