// Running the built kvfinfo from a test, and a temporary folder for its
// files, removed with its contents.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kvf_builder.h"
#include "run_program.h"

inline RunResult kvfinfo(const std::vector<std::string>& arguments,
                         const RunOptions& options = RunOptions()) {
    return run_program(KVFINFO_PATH, arguments, options);
}

struct Folder {
    std::string path = make_temp_dir();
    ~Folder() { remove_tree(path); }
    std::string at(const std::string& name) const { return path + "/" + name; }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        write_bytes(at(name), bytes);
        return at(name);
    }
};
