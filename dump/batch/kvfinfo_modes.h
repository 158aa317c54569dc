// kvfinfo's modes for scripts and batches: --json, --check, --help and
// --version.  The classic report calls this when its first argument is
// one of those four.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "command_line.h"
#include "batch/file_check.h"
#include "batch/kvfinfo_options.h"

// Exit statuses of these modes.
constexpr int status_all_valid = 0;
constexpr int status_not_all_valid = 1; // also: the output could not be written
constexpr int status_usage_error = usage_error_status;

// Writes to descriptor 1, messages to standard error; returns the exit
// status.
int kvfinfo_modes_main(int argc, char** argv);

// The JSON or check line of one file held in memory, as for a PATH of "-"
// named `path`; returns its verdict.  Used by the fuzz target.
KvfVerdict report_memory_file(std::string& out, const std::string& path, const uint8_t* data,
                              size_t size, KvfinfoMode mode, bool tables);
