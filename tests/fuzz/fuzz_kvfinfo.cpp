// The whole kvfinfo run on arbitrary file bytes: the bytes become the one
// file the run reports on, so both reports, the tables and the developer
// directory are all reachable.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "classic/kvfinfo_run.h"
#include "fuzz_input.h"

namespace {

std::string file_path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The report goes nowhere; the fuzzer's own messages use stderr.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    char folder[] = "/tmp/fuzz-kvfinfo-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    // The name carries its extension, so the lookup's first test finds it.
    file_path = std::string(folder) + "/input.kvf";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!write_input_file(file_path, data, size)) std::abort();
    std::string program = "kvfinfo";
    std::string name = file_path;
    char* argv[] = {&program[0], &name[0], nullptr};
    kvfinfo_main(2, argv);
    return 0;
}
