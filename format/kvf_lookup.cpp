#include "kvf_lookup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Replacements for everything from the name's first '.', tried in order
// after ".kvf" has been appended.
const char* const other_extensions[] = {".ozl", ".pmr", ".hyq", ".zeb"};

const char unable_to_open_format[] = "Unable to open image file %s\n";
const char prompt_text[] = "Enter name of file to examine: ";

// The existence test: any name the system can describe passes, a
// directory included.
bool name_exists(const std::string& name, uint32_t& size) {
    struct stat status;
    if (stat(name.c_str(), &status) != 0) return false;
    size = static_cast<uint32_t>(status.st_size);
    return true;
}

} // namespace

int find_kvf_file(std::string& name, uint32_t& size) {
    if (name_exists(name, size)) return 0;

    name += ".kvf";
    // Always found: at worst it is the '.' just appended.
    const size_t first_dot = name.find('.');
    if (name_exists(name, size)) return 0;

    for (const char* extension : other_extensions) {
        name.replace(first_dot, std::string::npos, extension);
        if (name_exists(name, size)) return 0;
    }

    name.erase(first_dot);
    std::printf(unable_to_open_format, name.c_str());
    return -1;
}

FILE* open_kvf_file(const std::string& name) {
    // Non-blocking so that a FIFO cannot hold the open up.
    int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return nullptr;

    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return nullptr;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    FILE* file = fdopen(fd, "rb");
    if (file == nullptr) close(fd);
    return file;
}

bool prompt_for_name(std::string& name) {
    std::printf("%s", prompt_text);
    std::fflush(stdout);

    name.clear();
    int c;
    while ((c = std::getc(stdin)) != EOF && c != '\n') {
        name += static_cast<char>(c);
    }
    if (c == '\n' && !name.empty() && name.back() == '\r') name.pop_back();
    // The name is a C string for the system: a zero byte ends it.
    const size_t zero = name.find('\0');
    if (zero != std::string::npos) name.erase(zero);
    return !name.empty();
}
