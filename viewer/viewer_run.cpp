#include "viewer_run.h"

#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board.h"
#include "board_backend_choice.h"
#include "command_line.h"
#include "program_start.h"
#include "reader/records.h"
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

const char program_name[] = "minishow";

// What --help prints, alone as the one argument.
const char help_text[] =
    "Usage: minishow [FILE [ZOOM]]\n"
    "       minishow --help | --version\n"
    "Show a KVF file's postage stamp on a KALVO display board.\n"
    "\n"
    "Without FILE, ask for its name on standard input.  FILE is tried as given,\n"
    "then with .kvf appended, then with .ozl, .pmr, .hyq and .zeb in place of\n"
    "everything from its first dot.  ZOOM, a number, magnifies the display by\n"
    "1, 2, 4 or 8 after the stamp is drawn.\n"
    "\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "Either works only as the one argument; with more, it is a file name.\n"
    "\n"
    "The board is found through KALVO, KALVO+ and KALVOSET; without\n"
    "KALVO_IO=ports the driver reaches an emulated board (KALVO_SIM and the\n"
    "other KALVO_SIM_ variables).  See minishow(1).\n"
    "Exit status: 0, whatever the file or the board.\n";

// The one record of the file this run handles.
FileInfo file_info;

inline void print_line(const char* text) { std::printf("%s\n", text); }

// The back end of this run, told which file is shown.
struct ShownFileNotice {
    const BoardBackendChoice* backend;
    bool told;
};

// Tells the back end which file is shown (null: none), once.
void tell_file_shown(ShownFileNotice& notice, const struct stat* file) {
    if (notice.told) return;
    notice.told = true;
    if (notice.backend->file_shown != nullptr) {
        notice.backend->file_shown(notice.backend->io->context, file);
    }
}

// Every way out after the banner restores the board and flushes the output.
int finish(ShownFileNotice& notice, FileSource* file) {
    tell_file_shown(notice, nullptr);
    if (file != nullptr) close_kvf_file(*file);
    board_end();
    std::fflush(stdout);
    return 0;
}

// --help or --version as the one argument: its text on standard output,
// before the banner and any board access.  True when it was asked for, with
// `status` 1 when the text could not be written.
bool help_or_version(int argc, char** argv, const ProgramStart& start, int& status) {
    if (argc != 2) return false;
    std::string text;
    if (std::strcmp(argv[1], "--help") == 0) {
        text = help_text;
    } else if (std::strcmp(argv[1], "--version") == 0) {
        text = version_line(program_name);
    } else {
        return false;
    }
    status = print_program_text(program_name, start, text);
    return true;
}

// When no board answered: on standard error, where the driver looked and
// where its accesses went instead.
void explain_missing_board(const BoardBackendChoice& backend) {
    const std::string reached = backend.reach_text(board_state->io_base, board_state->mem_segment);
    if (reached.empty()) return; // the access layer has named its cause
    std::fprintf(stderr, "%s: no board answered at port 0x%X, window segment 0x%04X (%s); %s\n",
                 program_name, board_state->io_base, board_state->mem_segment,
                 std::getenv("KALVO") != nullptr ? "from KALVO" : "the defaults, KALVO is not set",
                 reached.c_str());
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

int viewer_run(int argc, char** argv, const KvfAllocator* allocator) {
    return viewer_run(argc, argv, ProgramStart{}, allocator);
}

int viewer_run(int argc, char** argv, const ProgramStart& start, const KvfAllocator* allocator) {
    int status = 0;
    if (help_or_version(argc, argv, start, status)) return status;

    file_info = FileInfo{};
    print_line(banner_text);

    const BoardBackendChoice backend = board_backend_from_environment();
    // The board's outputs wait for the name of the file, which may come
    // from the prompt after the board's first accesses: none may be it.
    ShownFileNotice notice{&backend, false};
    if (backend.hold_outputs != nullptr) backend.hold_outputs(backend.io->context);
    board_use_io(backend.io);
    if (board_init(-1) == -1) {
        print_line(no_board_text);
        std::fflush(stdout);
        explain_missing_board(backend);
        return finish(notice, nullptr);
    }

    int16_t zoom = 1;
    bool zoom_requested = argc > 2;
    std::string name;
    if (argc < 2) {
        if (!prompt_for_name(name)) return finish(notice, nullptr);
    } else {
        name = argv[1];
        if (zoom_requested) {
            int16_t value = parse_zoom_argument(argv[2]);
            if (value > 0) zoom = value;
        }
    }

    uint64_t file_size = 0;
    if (find_kvf_file(name, file_size) == -1) return finish(notice, nullptr);
    struct stat shown;
    tell_file_shown(notice, stat(name.c_str(), &shown) == 0 ? &shown : nullptr);
    std::printf(image_file_format, name.c_str());

    FileSource source;
    if (open_kvf_file(name, source, allocator) != 0) return finish(notice, nullptr);
    FileSource* file = &source;

    read_kvf_header(source, file_info);
    int probe = probe_kvf_footer(source, file_info);
    if (probe == -1) return finish(notice, file);
    if (probe == 0) {
        print_line(not_extended_text);
        return finish(notice, file);
    }
    if (file_info.footer.extension_offset == 0) {
        print_line(no_extension_text);
        return finish(notice, file);
    }
    if (read_kvf_extension(source, file_info, false) == -1) return finish(notice, file);
    if (file_info.extension.postage_stamp_offset == 0) {
        print_line(no_stamp_text);
        return finish(notice, file);
    }

    show_stamp(source, file_info);
    if (zoom_requested) board_set_zoom(zoom, 0, 0);
    return finish(notice, file);
}
