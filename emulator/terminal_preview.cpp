// The monitor's picture drawn in a terminal: each character cell is an
// upper-half block whose foreground is the upper pixel and whose background
// is the lower one.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

#include "emu_picture.h"

namespace {

constexpr int default_columns = 80;
// The widest a terminal can be: the window size counts columns in 16 bits.
constexpr long widest_terminal = 65535;
const char upper_half_block[] = "\xe2\x96\x80";

// Mean colour of the scale x scale box at (x, y), clipped to the picture.
void box_mean(const EmuPicture& picture, int x, int y, int scale, unsigned mean[3]) {
    unsigned long sum[3] = {0, 0, 0};
    unsigned long count = 0;
    for (int j = y; j < y + scale && j < picture.height; ++j) {
        for (int i = x; i < x + scale && i < picture.width; ++i) {
            const uint8_t* p =
                picture.rgb.data() + (static_cast<size_t>(j) * picture.width + i) * 3;
            for (int c = 0; c < 3; ++c) sum[c] += p[c];
            ++count;
        }
    }
    for (int c = 0; c < 3; ++c) mean[c] = count == 0 ? 0 : static_cast<unsigned>(sum[c] / count);
}

} // namespace

int emu_terminal_columns() {
    const char* text = std::getenv("COLUMNS");
    if (text != nullptr) {
        // Read as atoi reads, but a number too large for any terminal (or
        // for an int) gives the widest terminal.
        long value = std::strtol(text, nullptr, 10);
        if (value > 0) return static_cast<int>(value < widest_terminal ? value : widest_terminal);
    }
    struct winsize size {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return default_columns;
}

void emu_draw_terminal(FILE* out, const EmuPicture& picture, int columns) {
    if (picture.width <= 0 || picture.height <= 0) return;
    if (columns < 1) columns = default_columns;
    // Rounded up without overflow, whatever the column count.
    int scale = picture.width / columns + (picture.width % columns != 0 ? 1 : 0);
    for (int y = 0; y < picture.height; y += 2 * scale) {
        for (int x = 0; x < picture.width; x += scale) {
            unsigned top[3];
            unsigned bottom[3];
            box_mean(picture, x, y, scale, top);
            box_mean(picture, x, y + scale, scale, bottom);
            std::fprintf(out, "\x1b[38;2;%u;%u;%um\x1b[48;2;%u;%u;%um%s", top[0], top[1], top[2],
                         bottom[0], bottom[1], bottom[2], upper_half_block);
        }
        std::fprintf(out, "\x1b[0m\n");
    }
    std::fflush(out);
}
