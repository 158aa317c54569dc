/*
 * Seeks to the developer offset held in the footer and prints the entry count read there, or an
 * error line when the seek fails, all on standard output.
 */
#include "developer_area.h"

#include "kvf_readers.h"

namespace {

const char developer_area_text[] = "Developer Area Specified:";
const char developer_seek_error_format[] = "Error seeking to Developer Area, offset = 0x%08lx\n";
const char developer_entries_format[] = "Developer Directory contains %d Entries\n";

} // namespace

void report_developer_area(FILE* file, const KvfFileInfo& info) {
    const uint32_t offset = info.footer.developer_offset;
    std::printf("%s\n", developer_area_text);
    // After a failed seek no count is read, since it would come from the wrong position.
    if (kvf_seek(file, offset) != 0) {
        std::printf(developer_seek_error_format, static_cast<unsigned long>(offset));
        return;
    }
    // The entry count prints as its unsigned value.
    std::printf(developer_entries_format, int{read_word(file)});
}
