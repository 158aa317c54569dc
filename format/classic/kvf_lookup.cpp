#include "kvf_lookup.h"

#include <unistd.h>

#include <cstdio>

#include "reader/lookup.h"

namespace {

const char unable_to_open_format[] = "Unable to open image file %s\n";
const char prompt_text[] = "Enter name of file to examine: ";

// The most of an answer kept: a name the system can resolve is shorter, and
// an endless line must not hold the program's memory.
constexpr size_t longest_answer = 4096;

} // namespace

int find_kvf_file(std::string& name, uint64_t& size) {
    if (find_by_name(lookup_classic, name, size).status == KVF_OK) return 0;
    std::printf(unable_to_open_format, name.c_str());
    return -1;
}

int open_kvf_file(const std::string& name, FileSource& file, const KvfAllocator* allocator) {
    int descriptor = -1;
    // The lookup passes folders and other non-files; they cannot be read.
    if (open_file(name, descriptor).status != KVF_OK ||
        source_from_descriptor(file, descriptor).status != KVF_OK) {
        if (descriptor >= 0) close(descriptor);
        std::printf(unable_to_open_format, name.c_str());
        return -1;
    }
    if (allocator != nullptr) file.allocator = *allocator;
    return 0;
}

void close_kvf_file(FileSource& file) {
    if (file.kind == source_descriptor) close(file.descriptor);
    file = FileSource{};
}

bool prompt_for_name(std::string& name) {
    std::printf("%s", prompt_text);
    std::fflush(stdout);

    name.clear();
    // Past the first longest_answer bytes the line is read to its end and
    // dropped, so the name looked up is the answer cut there.
    size_t length = 0;
    int c;
    while ((c = std::getc(stdin)) != EOF && c != '\n') {
        if (length++ < longest_answer) name += static_cast<char>(c);
    }
    // A carriage return before the line end is part of the line end, when
    // it was kept.
    if (c == '\n' && length == name.size() && !name.empty() && name.back() == '\r') {
        name.pop_back();
    }
    // The name is a C string for the system: a zero byte ends it.
    const size_t zero = name.find('\0');
    if (zero != std::string::npos) name.erase(zero);
    return !name.empty();
}
