/*
 * Builds the one-line texts for the version, usage errors and getopt failures, and prints the help
 * or version text. The text builders only return strings. print_program_text does its own writing
 * and turns a failed write into exit status 1.
 */
#include "command_line.h"

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

std::string version_line(const char* program) {
    return std::string(program) + " (kvftools) " KVFTOOLS_VERSION "\n";
}

std::string usage_error_line(const char* program, const std::string& what) {
    return std::string(program) + ": " + what + "; try '" + program + " --help'\n";
}

std::string getopt_failure_text(int choice, char** argv) {
    const std::string given = argv[optind - 1];
    if (choice == ':') return "option '" + given + "' needs an argument";
    if (given.compare(0, 2, "--") == 0) {
        // A long option that getopt_long knows sets optopt to its value:
        // it was given "=VALUE" that it does not take.
        if (optopt != 0) return "option '" + given + "' takes no argument";
        // getopt_long leaves optopt at 0 for a long name it does not recognise.
        return "unknown option '" + given + "'";
    }
    return std::string("unknown option '-") + static_cast<char>(optopt) + "'";
}

int print_program_text(const char* program, const ProgramStart& start, const std::string& text) {
    const char* cause = nullptr;
    if (start.closed[STDOUT_FILENO]) {
        cause = closed_at_start_text;
    } else if (std::fputs(text.c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
        cause = std::strerror(errno);
    }
    if (cause == nullptr) return 0;
    std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program, cause);
    return 1;
}
