#include <cstring>

#include "reader/reading.h"
#include "reader/bytes.h"

namespace {

constexpr size_t signature_chars = 17;
const char extended_signature[] = "QUINTOVARE-XFILE.";

// The signature is read as a text line: at most 17 bytes, ending early
// after a newline byte, then a terminating zero.  The footer's last byte is
// never looked at.
void copy_signature(const uint8_t* bytes, char* signature) {
    size_t count = 0;
    while (count < signature_chars) {
        const char c = static_cast<char>(bytes[count]);
        signature[count++] = c;
        if (c == '\n') break;
    }
    signature[count] = '\0';
}

} // namespace

ReadResult probe_footer(const FileSource& source, FileInfo& info, bool& extended) {
    extended = false;
    KvfFooter& footer = info.footer;
    footer = KvfFooter{};
    if (source.size < footer_bytes) return {KVF_PAST_END, 0, 0};

    const uint64_t at = source.size - footer_bytes;
    uint8_t bytes[footer_bytes];
    const ReadResult result = read_at(source, at, bytes, sizeof bytes);
    if (result.status != KVF_OK) return result;

    ByteCursor in{bytes};
    footer.extension_offset = in.longword();
    footer.developer_offset = in.longword();
    copy_signature(in.at, footer.signature);
    if (std::strcmp(footer.signature, extended_signature) != 0) {
        // A plain file: the whole footer is disregarded.
        footer.extension_offset = 0;
        footer.developer_offset = 0;
        return result;
    }
    extended = true;
    return result;
}
