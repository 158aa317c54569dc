#include "viewer_run.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "board/board.h"
#include "kvf/records.h"
#include "kvf_lookup.h"
#include "kvf_reading.h"
#include "show_stamp.h"

namespace {

const char banner_text[] = "minishow 1.0: KVF postage stamp viewer";
const char no_board_text[] = "Minishow: Unable to find or initialize KALVO";
const char image_file_format[] = "Image File: %s\n";
const char not_extended_text[] = "Tackup: File is not in extended KVF format.";
const char no_extension_text[] = "Minishow: File does not contain extension area.";
const char no_stamp_text[] = "Minishow: File does not contain postage stamp data.";

// The one record of the file this run handles.
KvfFileInfo file_info;

inline void print_line(const char* text) { std::printf("%s\n", text); }

// Every way out after the banner restores the board and flushes the output.
int finish(KvfSource* file) {
    if (file != nullptr) close_kvf_file(*file);
    board_end();
    std::fflush(stdout);
    return 0;
}

} // namespace

int16_t parse_zoom_argument(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Only the low 16 bits are kept, so the sum wraps modulo 2^16.
    uint16_t value = 0;
    while (*p >= '0' && *p <= '9') {
        value = static_cast<uint16_t>(value * 10u + static_cast<unsigned>(*p - '0'));
        ++p;
    }
    if (negative) value = static_cast<uint16_t>(0u - value);
    return static_cast<int16_t>(value);
}

int viewer_run(int argc, char** argv, KvfAllocateFunction allocate, void* allocate_context) {
    file_info = KvfFileInfo{};
    print_line(banner_text);

    if (board_init(-1) == -1) {
        print_line(no_board_text);
        return finish(nullptr);
    }

    int16_t zoom = 1;
    bool zoom_requested = argc > 2;
    std::string name;
    if (argc < 2) {
        if (!prompt_for_name(name)) return finish(nullptr);
    } else {
        name = argv[1];
        if (zoom_requested) {
            int16_t value = parse_zoom_argument(argv[2]);
            if (value > 0) zoom = value;
        }
    }

    uint64_t file_size = 0;
    if (find_kvf_file(name, file_size) == -1) return finish(nullptr);
    std::printf(image_file_format, name.c_str());

    KvfSource source;
    if (open_kvf_file(name, source, allocate, allocate_context) != 0) return finish(nullptr);
    KvfSource* file = &source;

    read_kvf_header(source, file_info);
    int probe = probe_kvf_footer(source, file_info);
    if (probe == -1) return finish(file);
    if (probe == 0) {
        print_line(not_extended_text);
        return finish(file);
    }
    if (file_info.footer.extension_offset == 0) {
        print_line(no_extension_text);
        return finish(file);
    }
    if (read_kvf_extension(source, file_info, false) == -1) return finish(file);
    if (file_info.extension.postage_stamp_offset == 0) {
        print_line(no_stamp_text);
        return finish(file);
    }

    show_stamp(source, file_info);
    if (zoom_requested) board_set_zoom(zoom, 0, 0);
    return finish(file);
}

void viewer_main(int argc, char** argv) {
    std::exit(viewer_run(argc, argv));
}
