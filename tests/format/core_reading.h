// Reads every record of a file through the core, from each kind of source,
// and writes the outcome as text, so tests compare whole readings and a
// failure shows the difference line by line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "reader/lookup.h"
#include "reader/reading.h"

// One source of each kind over the same bytes: a memory buffer, an open
// descriptor and an open stream of a temporary file.
class SourcesOf {
public:
    explicit SourcesOf(const std::vector<uint8_t>& bytes);
    ~SourcesOf();
    SourcesOf(const SourcesOf&) = delete;
    SourcesOf& operator=(const SourcesOf&) = delete;

    struct Named {
        const char* kind;
        FileSource source;
    };
    std::vector<Named> all() const;
    const FileSource& memory() const { return memory_; }

private:
    std::vector<uint8_t> bytes_;
    FILE* descriptor_file_ = nullptr;
    FILE* stream_file_ = nullptr;
    FileSource memory_{};
    FileSource descriptor_{};
    FileSource stream_{};
};

// Where the areas of the file lie, for reading past a footer that a cut
// removed: unset fields come from the file's own footer.
struct ForcedFooter {
    bool force = false;
    uint32_t extension_offset = 0;
    uint32_t developer_offset = 0;
};

struct CoreReading {
    ReadResult header{}, image_id{}, footer{}, extension{}, stamp{}, color_correction{},
        scan_lines{}, developer{};
    bool extended = false;
    uint16_t developer_entries = 0;
    FileInfo info{};
};

// Header, image ID, footer, extension area, stamp size, both tables and the
// developer count, in that order; the tables are freed before returning
// (their contents are kept in `text`).
std::string read_everything(const FileSource& source, const ForcedFooter& forced = {},
                            CoreReading* reading = nullptr);

// Every field and status of a reading, one per line.
std::string describe_statuses(const CoreReading& reading);
