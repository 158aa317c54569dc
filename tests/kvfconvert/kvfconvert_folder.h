// The fixture of kvfconvert's tests: a temporary folder of its own, and
// the built program run in it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"

class KvfconvertFolder : public ::testing::Test {
protected:
    void SetUp() override { folder = make_temp_dir(); }
    void TearDown() override { remove_tree(folder); }

    RunResult run(const std::vector<std::string>& arguments, RunOptions options = RunOptions()) {
        options.working_directory = folder;
        return run_program(KVFCONVERT_PATH, arguments, options);
    }
    std::string path(const std::string& name) const { return folder + "/" + name; }

    std::string folder;
};
