// The argv of a program run in-process by a benchmark.
#pragma once

#include <string>
#include <vector>

// Pointers to `text`'s arguments, null-terminated.  getopt_long permutes
// them, so each run gets a fresh list.
inline std::vector<char*> argument_list(std::vector<std::string>& text) {
    std::vector<char*> argv;
    for (std::string& t : text) argv.push_back(&t[0]);
    argv.push_back(nullptr);
    return argv;
}
