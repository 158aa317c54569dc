#include "command_line.h"

#include <getopt.h>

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
        return "unknown option '" + given + "'";
    }
    return std::string("unknown option '-") + static_cast<char>(optopt) + "'";
}
