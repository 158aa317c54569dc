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

KvfResult kvf_probe_footer(const KvfSource& source, KvfFileInfo& info, bool& extended) {
    extended = false;
    KvfFooter& footer = info.footer;
    footer = KvfFooter{};
    if (source.size < kvf_footer_bytes) return {kvf_past_end, 0, 0};

    const uint64_t at = source.size - kvf_footer_bytes;
    uint8_t bytes[kvf_footer_bytes];
    const KvfResult result = kvf_read_at(source, at, bytes, sizeof bytes);
    if (result.status != kvf_ok) return result;

    KvfByteCursor in{bytes};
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
