#include "program_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "run_program.h"

namespace {

// True when a user who is neither the owner nor in the group can read
// `path` and enter every folder on the way to it.
bool reachable_by_others(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || (info.st_mode & S_IROTH) == 0) return false;
    std::string folder = path;
    for (;;) {
        const size_t slash = folder.find_last_of('/');
        if (slash == std::string::npos) return false; // a relative path: resolved elsewhere
        folder.erase(slash == 0 ? 1 : slash);
        if (stat(folder.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) return false;
        if (folder == "/") return true;
    }
}

bool copy_file(const std::string& from, const std::string& to, mode_t mode) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    bool copied = out >= 0;
    char buffer[65536];
    ssize_t n = 0;
    while (copied && (n = read(in, buffer, sizeof buffer)) > 0) {
        copied = write(out, buffer, static_cast<size_t>(n)) == n;
    }
    copied = copied && n == 0;
    close(in);
    if (out >= 0) copied = close(out) == 0 && copied;
    // The umask does not decide who may run the copy.
    return copied && chmod(to.c_str(), mode) == 0;
}

// The shared libraries the loader finds for `program`, as ldd lists them
// ("name => /path (address)"); none for a static program.
std::vector<std::string> loaded_libraries(const std::string& program) {
    std::vector<std::string> paths;
    const std::string command = "ldd '" + program + "' 2>/dev/null";
    FILE* listing = popen(command.c_str(), "r");
    if (listing == nullptr) return paths;
    char line[4096];
    while (std::fgets(line, sizeof line, listing) != nullptr) {
        const char* arrow = std::strstr(line, "=> /");
        if (arrow == nullptr) continue;
        const std::string path = arrow + 3;
        paths.push_back(path.substr(0, path.find_first_of(" \n")));
    }
    pclose(listing);
    return paths;
}

std::string base_name(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

bool make_program_copy(const std::string& program, ProgramCopy& copy) {
    copy = ProgramCopy{};
    copy.folder = make_temp_dir();
    copy.program = copy.folder + "/" + base_name(program);
    bool made = chmod(copy.folder.c_str(), 0755) == 0 && copy_file(program, copy.program, 0755);
    for (const std::string& library : loaded_libraries(program)) {
        if (!made || reachable_by_others(library)) continue;
        made = copy_file(library, copy.folder + "/" + base_name(library), 0644);
        copy.library_path = copy.folder;
    }
    if (!made)
        std::fprintf(stderr, "cannot copy %s into %s\n", program.c_str(), copy.folder.c_str());
    return made;
}

void remove_program_copy(ProgramCopy& copy) {
    if (!copy.folder.empty()) remove_tree(copy.folder);
    copy = ProgramCopy{};
}
