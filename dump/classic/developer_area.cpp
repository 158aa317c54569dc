/*
 * Prints the developer area's title, then either a seek error or the directory's entry count. The
 * offset comes from the footer in `info`, which must be filled in before the call.
 */
#include "classic/developer_area.h"

#include <cstdio>

#include "reader/reading.h"
#include "kvf_reading.h"

namespace {

const char developer_area_text[] = "Developer Area Specified:";
const char developer_seek_error_format[] = "Error seeking to Developer Area, offset = 0x%08lx\n";
const char developer_entries_format[] = "Developer Directory contains %d Entries\n";

} // namespace

void report_developer_area(const FileSource& file, const FileInfo& info, ReadResult* failure) {
    const uint32_t offset = info.footer.developer_offset;
    std::printf("%s\n", developer_area_text);
    // A refused offset ends the section before any read, so `failure` stays as it was.
    if (classic_seek_fails(offset)) {
        std::printf(developer_seek_error_format, static_cast<unsigned long>(offset));
        return;
    }
    // A count past the end of the file reads as 0; it prints as its
    // unsigned value.
    uint16_t entries = 0;
    note_read_failure(failure, read_developer_count(file, info, entries));
    std::printf(developer_entries_format, int{entries});
}
