// The driver's library linked alone, with nothing behind it but a record of
// this program's own: every access of board_init and board_end goes through
// that record, and without a record nothing is reached.  Exit status 0 when
// both hold; the ctest BoardDriver.LinksAloneAndReferencesNoEmulatorSymbol
// runs it.
#include <cstdio>
#include <cstring>

#include "board.h"

namespace {

struct Counts {
    unsigned reads;
    unsigned writes;
};

uint8_t count_in_byte(void* context, uint16_t) {
    ++static_cast<Counts*>(context)->reads;
    return 0xFF;
}

uint16_t count_in_word(void* context, uint16_t) {
    ++static_cast<Counts*>(context)->reads;
    return 0xFFFF;
}

void count_out_byte(void* context, uint16_t, uint8_t) { ++static_cast<Counts*>(context)->writes; }

void count_out_word(void* context, uint16_t, uint16_t) { ++static_cast<Counts*>(context)->writes; }

void count_window_write(void* context, uint16_t, uint16_t, const uint8_t*, size_t) {
    ++static_cast<Counts*>(context)->writes;
}

void count_window_read(void* context, uint16_t, uint16_t, uint8_t* destination, size_t count) {
    ++static_cast<Counts*>(context)->reads;
    std::memset(destination, 0xFF, count);
}

} // namespace

int main() {
    // Without a record: no board answers.
    if (board_init(-1) != -1) {
        std::fprintf(stderr, "board_init found a board behind no record\n");
        return 1;
    }
    board_end();

    Counts counts = {0, 0};
    const KalvoIo io = {&counts,          nullptr,        nullptr,        count_in_byte,
                        count_in_word,    count_out_byte, count_out_word, count_window_write,
                        count_window_read};
    board_use_io(&io);
    // Status reads of all ones never show a retrace: no board.
    const int16_t found = board_init(-1);
    board_end();
    board_use_io(nullptr);
    if (found != -1 || counts.reads == 0 || counts.writes == 0) {
        std::fprintf(stderr, "board_init gave %d after %u reads and %u writes through the record\n",
                     found, counts.reads, counts.writes);
        return 1;
    }
    return 0;
}
