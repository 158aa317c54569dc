#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "reader/lookup.h"

namespace {

// Replacements for everything from the name's first '.', tried in order
// after ".kvf" has been appended.
const char* const other_extensions[] = {".ozl", ".pmr", ".hyq", ".zeb"};

} // namespace

bool kvf_trial_name(const char* name, size_t length, int trial, char* out) {
    if (trial < 0 || trial >= kvf_trial_count) return false;
    std::memcpy(out, name, length);
    out[length] = '\0';
    if (trial == 0) return true;
    if (trial == 1) {
        std::memcpy(out + length, ".kvf", 5);
        return true;
    }
    // The first '.' of the name with ".kvf" appended: at worst that '.'.
    const void* dot = std::memchr(name, '.', length);
    const size_t first_dot =
        dot != nullptr ? static_cast<size_t>(static_cast<const char*>(dot) - name) : length;
    std::memcpy(out + first_dot, other_extensions[trial - 2], 5);
    return true;
}

bool kvf_name_exists(const char* name, uint64_t& size) {
    struct stat status;
    if (stat(name, &status) != 0) return false;
    size = static_cast<uint64_t>(status.st_size);
    return true;
}

KvfResult kvf_find_file(std::string& name, uint64_t& size) {
    const size_t first_dot = std::min(name.find('.'), name.size());
    std::string trial(kvf_trial_name_room(name.size()), '\0');
    for (int n = 0; kvf_trial_name(name.data(), name.size(), n, &trial[0]); ++n) {
        if (kvf_name_exists(trial.c_str(), size)) {
            // The name keeps any zero byte it holds, as the system saw it.
            const size_t length = n == 0 ? name.size() : n == 1 ? name.size() + 4 : first_dot + 4;
            name.assign(trial, 0, length);
            return {kvf_ok, 0, 0};
        }
    }
    name.erase(first_dot);
    return {kvf_not_found, 0, 0};
}
