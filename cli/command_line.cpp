#include "command_line.h"

std::string version_line(const char* program) {
    return std::string(program) + " (kvftools) " KVFTOOLS_VERSION "\n";
}

std::string usage_error_line(const char* program, const std::string& what) {
    return std::string(program) + ": " + what + "; try '" + program + " --help'\n";
}
