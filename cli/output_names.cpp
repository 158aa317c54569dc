/*
 * Derives output names purely from the text of a path, without looking at the disk.
 */
#include "output_names.h"

namespace {

size_t base_name_start(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

} // namespace

std::string output_file_name(const std::string& file_name, const std::string& ending) {
    const size_t base = base_name_start(file_name);
    const size_t dot = file_name.rfind('.');
    // The dot must lie after the base name's first character: in "dir.v2/photo" it is at 3 and the
    // base starts at 7, so nothing is cut.
    const bool has_extension = dot != std::string::npos && dot > base;
    return file_name.substr(0, has_extension ? dot : file_name.size()) + ending;
}

std::string name_in_folder(const std::string& folder, const std::string& path) {
    std::string result = folder;
    if (!result.empty() && result.back() != '/') result += '/';
    return result + path.substr(base_name_start(path));
}
