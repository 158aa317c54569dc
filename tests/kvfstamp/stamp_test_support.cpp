/*
 * Runs the built program in a forked child and gathers its exit status, error text and peak memory
 * after it ends. Standard error goes to a temporary file instead of a pipe, so the parent can wait
 * first and read later without the child blocking on a full pipe. The fixture builder is
 * independent of this and starts from the extended fixture.
 */
#include "stamp_test_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

SpawnResult spawn_kvfstamp(const std::vector<std::string>& arguments, ChildOutput output,
                           const std::string& working_directory) {
    SpawnResult result;
    std::vector<std::string> text = {KVFSTAMP_PATH};
    text.insert(text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of `text`, so `text` must not grow or change after this
    // loop.
    for (std::string& a : text) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    FILE* err_file = std::tmpfile();
    int pipe_ends[2] = {-1, -1};
    if (output == ChildOutput::closed_pipe) {
        if (pipe(pipe_ends) != 0) return result;
        close(pipe_ends[0]); // nobody reads: a write gets EPIPE
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(0);
        int out = pipe_ends[1];
        if (output == ChildOutput::null_device) out = open("/dev/null", O_WRONLY);
        if (output == ChildOutput::full_device) out = open("/dev/full", O_WRONLY);
        dup2(out, 1);
        dup2(fileno(err_file), 2);
        if (!working_directory.empty() && chdir(working_directory.c_str()) != 0) _exit(126);
        execv(argv[0], argv.data());
        // Reached only when execv fails; 127 keeps that apart from a failed chdir, which gives
        // 126.
        _exit(127);
    }
    if (pipe_ends[1] >= 0) close(pipe_ends[1]);
    int status = 0;
    struct rusage usage;
    std::memset(&usage, 0, sizeof usage);
    while (wait4(pid, &status, 0, &usage) < 0) {}
    // A child killed by signal 9 is reported as 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.max_rss_kb = usage.ru_maxrss;
    // Parent and child share one file offset, which the child's writes have moved to the end.
    std::rewind(err_file);
    int c;
    while ((c = std::getc(err_file)) != EOF) result.err.push_back(static_cast<char>(c));
    std::fclose(err_file);
    return result;
}

KvfFixture stamp_fixture(uint8_t depth, uint8_t descriptor, uint8_t width, uint8_t height,
                         const std::vector<uint8_t>& pixels, uint8_t alpha_attribute) {
    KvfFixture fixture = extended_fixture();
    fixture.header.pixel_depth = depth;
    fixture.header.image_descriptor = descriptor;
    fixture.extension->alpha_attribute = alpha_attribute;
    fixture.stamp = KvfFixtureStamp{width, height, pixels};
    return fixture;
}
