// Peak resident size and time of kvfinfo --json - over a 4 GiB extended
// file streamed through a pipe: the input past 16 MiB goes into a
// temporary file, so memory must stay under 64 MB.  Prints the figures;
// exits 1 when the goal is missed or the run fails.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>

#include "kvf_builder.h"

namespace {

constexpr uint64_t input_bytes = uint64_t{4} << 30;
constexpr long goal_kilobytes = 64000;

} // namespace

int main() {
    int input[2], output[2];
    if (pipe(input) != 0 || pipe(output) != 0) return 1;
    std::signal(SIGPIPE, SIG_IGN);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(input[0], 0);
        dup2(output[1], 1);
        close(input[0]);
        close(input[1]);
        close(output[0]);
        close(output[1]);
        execl(KVFINFO_PATH, KVFINFO_PATH, "--json", "-", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(input[0]);
    close(output[1]);
    const bool written = write_long_extended_kvf(input[1], input_bytes);
    close(input[1]);
    std::string line;
    char buffer[4096];
    ssize_t n;
    while ((n = read(output[0], buffer, sizeof buffer)) > 0)
        line.append(buffer, static_cast<size_t>(n));
    close(output[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return 1;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const std::string size_field = "\"size\":" + std::to_string(input_bytes) + ",";
    const bool valid = written && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                       line.find(size_field) != std::string::npos &&
                       line.find("\"verdict\":\"valid\"") != std::string::npos;
    if (!valid) {
        std::fprintf(stderr, "standard_input_memory: the run failed: %s\n", line.c_str());
        return 1;
    }
    const bool met = usage.ru_maxrss < goal_kilobytes;
    std::printf("kvfinfo --json - over 4 GiB through a pipe: %.1f s (%.0f MB/s), peak RSS %ld KB "
                "(goal: under %ld KB) %s\n",
                seconds, static_cast<double>(input_bytes) / seconds / 1e6, usage.ru_maxrss,
                goal_kilobytes, met ? "met" : "missed");
    return met ? 0 : 1;
}
