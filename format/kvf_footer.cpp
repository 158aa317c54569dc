#include <cstring>

#include "kvf_readers.h"
#include "kvf_reading.h"

namespace {

constexpr uint32_t footer_bytes = 26;
constexpr size_t signature_chars = 17;
const char extended_signature[] = "QUINTOVARE-XFILE.";
const char footer_seek_error_text[] = "Error seeking to end of file for possible extension data";

// Reads the signature as a text line: at most 17 bytes, ending early after
// a newline byte, then a terminating zero.
void read_signature(FILE* file, char* signature) {
    size_t count = 0;
    while (count < signature_chars) {
        char c = static_cast<char>(read_byte(file));
        signature[count++] = c;
        if (c == '\n') break;
    }
    signature[count] = '\0';
}

} // namespace

int probe_kvf_footer(FILE* file, uint32_t file_size, KvfFileInfo& info) {
    // A file shorter than the footer gives a negative target.
    if (kvf_seek(file, static_cast<uint32_t>(file_size - footer_bytes)) != 0) {
        std::printf("%s\n", footer_seek_error_text);
        return -1;
    }
    KvfFooter& footer = info.footer;
    footer.extension_offset = read_long(file);
    footer.developer_offset = read_long(file);
    read_signature(file, footer.signature);

    if (std::strcmp(footer.signature, extended_signature) != 0) {
        footer.extension_offset = 0;
        footer.developer_offset = 0;
        return 0;
    }
    return 1;
}
