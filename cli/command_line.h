// The command-line habits the programs share: one version line, one form of
// usage error.
#pragma once

#include <string>

#include "program_start.h"

#ifndef KVFTOOLS_VERSION
#define KVFTOOLS_VERSION "1.0"
#endif

// "PROGRAM (kvftools) VERSION\n".
std::string version_line(const char* program);

// "PROGRAM: WHAT; try 'PROGRAM --help'\n": the one line of a usage error,
// printed on standard error with exit status 2.
std::string usage_error_line(const char* program, const std::string& what);

// What a failed getopt_long() call (an optstring starting with ':') met,
// for usage_error_line(): "option '--x' needs an argument", "option
// '--help' takes no argument", "unknown option '-x'".  `choice` is what the
// call returned (':' or '?'); optind and optopt are read as it left them.
std::string getopt_failure_text(int choice, char** argv);

// The exit status of a usage error.
constexpr int usage_error_status = 2;

// Writes the text of --help or --version to standard output and returns
// the exit status: 0, or 1 with "PROGRAM: cannot write to standard output:
// CAUSE" on standard error when it could not be written (closed at start,
// a failed write).
int print_program_text(const char* program, const ProgramStart& start, const std::string& text);
