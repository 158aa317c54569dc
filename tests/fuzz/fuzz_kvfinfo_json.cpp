// kvfinfo's --json (with the tables) and --check lines on arbitrary file
// bytes held in memory.  Every JSON line must parse as one JSON object with
// its path, verdict and problems, and every check line must be one line,
// a name with a line break included.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "batch/kvfinfo_modes.h"

namespace {

// The first bytes double as the path, so that paths that are not UTF-8
// are written too.
std::string path_from(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), std::min<size_t>(size, 12));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = path_from(data, size);
    std::string out;
    const KvfVerdict verdict = report_memory_file(out, path, data, size, mode_json, true);
    if (out.empty() || out.back() != '\n' || out.find('\n') != out.size() - 1) std::abort();
    const nlohmann::json object = nlohmann::json::parse(out, nullptr, false);
    if (object.is_discarded() || !object.is_object()) std::abort();
    if (!object.contains("path") || !object.contains("verdict") || !object["problems"].is_array())
        std::abort();
    if (object["size"] != size) std::abort();

    std::string line;
    if (report_memory_file(line, path, data, size, mode_check, false) != verdict) std::abort();
    // One file is one line, whatever its name holds.
    if (line.empty() || line.back() != '\n' || line.find('\n') != line.size() - 1) std::abort();
    return 0;
}
