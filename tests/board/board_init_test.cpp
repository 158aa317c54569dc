// Whole board_init and board_end runs against every emulated board model,
// compared line by line with the writes that a small reference model of the
// start and stop steps predicts.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "board_internal.h"
#include "emu_host.h"
#include "emu_test_hooks.h"
#include "trace_capture.h"

namespace {

using Lines = std::vector<std::string>;

// What the KALVOSET value of a case means, written out by hand.
struct Settings {
    int16_t x = 0, y = 0, lines = 200, g = 0, interlace = 0;
    // The levels stand here as they are sent, after scaling. C50 is 15, H80 is 80 * 31 / 100 = 24
    // and S40 is 40 * 7 / 100 = 2.
    int16_t c = 16, s = 4, h = 16, r = 0, bv = 0, e = 0;
    int16_t o = 50, a = 50, l = 0, l_interlace = 3;
};

// How detection goes on the board the driver finds.
enum class Probe { skipped, eight_bit, c8, answers, nothing };

struct RunCase {
    // It also becomes the test's name, with other characters than letters and digits turned into
    // underscores. Two names must still differ after that, because GoogleTest refuses duplicates.
    const char* name;
    const char* model;                // as KALVO_SIM spells it
    uint16_t board_io, board_segment; // where the emulated board answers
    const char* kalvo;                // null: unset
    const char* kalvo_plus;
    const char* kalvoset;
    int16_t requested;
    // These are kept apart from the board's own addresses so that a case can make the driver look
    // where nothing answers, as the one with an empty KALVO does.
    uint16_t io, segment; // where the driver looks
    // This chooses the writes expected from detection. It is skipped when the caller or a T in
    // KALVOSET names a type.
    Probe probe;
    bool plus;    // the plus test succeeds
    bool wide;    // plus model run as 32 (2048 columns)
    int16_t type; // board_type at the end
    int16_t bytes_per_pixel, pixel_shift, memory_code;
    Settings set;
    int16_t first, last, y_after; // display window and y_adjust afterwards
    int16_t result;
};

// The port writes the start and stop steps give, built step by step from
// what each step sends; it keeps its own copies of the board registers.
struct Reference {
    // The addresses are the driver's, not the emulated board's, since writes are predicted even
    // where no board listens.
    uint16_t io, seg;
    bool plus = false;
    // The probe's own writes to 0xC00 do not pass through this copy. The plus test after it
    // therefore sends 0x01 and 0x41, although the probe last wrote 0.
    uint16_t control = 1;
    // This copy and board144 can part: bit 3 is tested in this one to decide whether the extended
    // registers are open, while reads and opening start from what the board holds.
    int16_t mirror144 = 0; // the driver's copy of register 144
    uint8_t board144 = 0;  // register 144 as the board holds it
    uint8_t port400 = 0, port402 = 0;
    // The high half names the C8 register to be reached and the low half holds mode bits, so both
    // share one byte sent to 0x400.
    int c8mode = 2;
    // Kept because the stop step on a plus board in the standard mode sends it again as register
    // 8.
    int16_t reg0 = 0;
    Lines out;

    uint16_t at(uint16_t offset) const { return static_cast<uint16_t>(io + offset); }
    // The cast keeps the low byte, which the callers rely on: 341 goes out as 0x55, and its ninth
    // bit travels in the control word.
    void b(uint16_t offset, int v) { out.push_back(outb(at(offset), static_cast<uint8_t>(v))); }
    void w(uint16_t offset, int v) { out.push_back(outw(at(offset), static_cast<uint16_t>(v))); }
    void window(uint16_t offset, uint8_t lo, uint8_t hi) {
        out.push_back(mwr(seg, offset, {lo, hi}));
    }
    void ctl(int v) {
        control = static_cast<uint16_t>(v);
        w(0xC00, control);
    }
    // Unlike ctl this sends just the low byte, which matters because outb and outw lines compare
    // as different. The cleared bit is remembered in control.
    void phase_number() {
        control = static_cast<uint16_t>(control & ~0x40);
        b(0xC00, control & 0xFF);
    }
    void open_ext() {
        phase_number();
        b(0x401, 0x90);
        // The data bit is set in the byte sent but not stored, so control still has it clear
        // afterwards. The read of register 144 that follows leaves no line, as the list holds
        // writes alone.
        b(0xC00, (control | 0x40) & 0xFF);
        mirror144 = static_cast<int16_t>(board144 | 8);
        board144 = static_cast<uint8_t>(mirror144);
        b(0x401, mirror144);
    }
    void reg(int n, int v) {
        // Registers 0 to 21 and 144 take nine bits: the number, then bit 8 of the value as control
        // bit 7, then the low byte. With control at 1, reg(1, 341) sends control 0x0001, number 1,
        // control 0x00C1 and data 0x55. Control keeps bit 0x40 set afterwards.
        if (n < 22 || n == 144) {
            ctl(control & ~0x40);
            b(0x401, n);
            ctl(((control | 0x40) & ~0x80) | (((v >> 8) & 1) << 7));
            b(0x401, v);
            if (n == 144) {
                mirror144 = static_cast<int16_t>(v);
                board144 = static_cast<uint8_t>(v);
            }
            if (n == 0) {
                reg0 = static_cast<int16_t>(v);
            }
        } else if (plus) {
            // The other registers take a whole word at 0xC02 and need bit 3 of register 144. On a
            // board without the plus model nothing is sent for them.
            control = static_cast<uint16_t>(control & ~0x40);
            if (!(mirror144 & 8)) {
                open_ext();
            }
            b(0xC00, control & 0xFF);
            b(0x401, n);
            w(0xC02, v);
        }
    }
    int read144() {
        phase_number();
        b(0x401, 0x90);
        b(0xC00, (control | 0x40) & 0xFF);
        // A read refreshes the driver's copy, so bit 3 in it again tells the board's real state.
        mirror144 = board144;
        return board144;
    }
    int read_ext(int n) {
        control = static_cast<uint16_t>(control & ~0x40);
        if (!(mirror144 & 8)) {
            open_ext();
        }
        b(0xC00, control & 0xFF);
        b(0x401, n);
        // This holds because init reads register 232 once, before its first write; a later read
        // would need the written value.
        return 0; // power-up value
    }
    void c8reg(int n, int v) {
        // The low half is kept and the high half becomes the register number. With c8mode 0x0A,
        // register 3 is selected by sending 0x3A.
        c8mode = (n << 4) | (c8mode & 0x0F);
        b(0x400, c8mode);
        b(0x402, v);
    }
    void c8_select8() {
        // Register 7 is given 0x7D, then register 8 is selected. These fixed bytes bypass c8mode,
        // which therefore still has its starting value when init goes on.
        b(0x400, 0x72);
        b(0x402, 0x7D);
        b(0x400, 0x82);
    }

    void probe(Probe how, bool board_at_window) {
        // The probe overwrites two words of the window and puts them back at the end. A fresh
        // emulated board holds zeros there, while an address with no board behind it reads as
        // ones.
        const uint8_t saved = board_at_window ? 0x00 : 0xFF;
        b(0xC00, 1);
        w(0x800, 0);
        window(0, 0xFF, 0xFF);
        window(2, 0xFF, 0xFF);
        w(0x800, 0x7FFE);
        window(0, 0, 0);
        window(2, 0, 0);
        w(0x800, 0);
        // A select with no byte written after it stands before a read, which leaves no line. So an
        // 8-bit board gets a select for reading register 8, a select and the 0, and a select for
        // reading that back. A C8 board has the same exchange with 0x7F and then gets its saved
        // value again.
        if (how == Probe::eight_bit || how == Probe::c8) {
            c8_select8();
            c8_select8();
            b(0x402, 0);
            c8_select8();
            if (how == Probe::c8) {
                c8_select8();
                b(0x402, 0x7F);
                c8_select8();
                c8_select8();
                b(0x402, 0); // the saved register 8
            }
        }
        w(0x800, 0);
        window(0, saved, saved);
        window(2, saved, saved);
        b(0xC00, 0);
    }

    void mode_e(int e, int x, bool c8) {
        // The X adjustment shifts the standard mode alone: X7 gives 85 + 7 = 92 and 341 + 7 = 348.
        // Mode E uses fixed numbers and leaves registers 8 and 9 untouched.
        if (e == 0) {
            reg(0, 85 + x);
            reg(1, 341 + x);
            reg(8, 85 + x);
            reg(9, 85 + x);
            reg(4, 352);
            reg(5, 1);
        } else {
            reg(0, 64);
            reg(1, 363);
            reg(4, 363);
            reg(5, 17);
        }
        w(0x000, 0);
        w(0x002, 0);
        if (c8) {
            // Bit 3 marks the standard mode and is cleared for mode E. From the starting value 2,
            // the standard mode sends 0x0A.
            c8mode = e == 0 ? (c8mode | 8) : (c8mode & ~8);
            b(0x400, c8mode);
        }
    }

    void init(const RunCase& c) {
        const Settings& s = c.set;
        const bool c8 = c.type == -8;
        // The order from here on is part of what is tested, and so are writes that repeat a value,
        // because the lists are compared entry by entry.
        if (c.probe != Probe::skipped) {
            probe(c.probe, c.board_segment == c.segment && std::string(c.model) != "none");
        }
        if (c.kalvo_plus) {
            b(0x801, 0x5A);
            if (c.plus) {
                plus = true;
                // Without the plus model this write is absent and the 0x5A stands alone.
                b(0x801, 0); // the byte read before the test
                const int v = read144() | 0x10;
                // The new value has bit 3 clear, since it was 0 on the fresh board. The read of
                // register 232 below therefore has to open the extended registers first.
                reg(144, (v & 0xF8) | (c.wide ? 3 : 5));
                const int r = read_ext(232);
                reg(232, (r & 0x80) | (c.wide ? 0x6F : 0x4D));
            }
        }
        // S goes into bits 5 to 7 and H into bits 0 to 4 of the same port, in two writes; C takes
        // bits 1 to 5 of port 0x400. The defaults 4, 16 and 16 give 0x80, 0x90 and 0x20.
        port402 = static_cast<uint8_t>((port402 & 0x1F) | (s.s << 5));
        b(0x402, port402);
        port402 = static_cast<uint8_t>((port402 & 0xE0) | s.h);
        b(0x402, port402);
        port400 = static_cast<uint8_t>((port400 & ~0x3E) | (s.c << 1));
        b(0x400, port400);
        ctl((s.g << 15) | 1);
        if (c.type == 32) {
            // Bit 0 is already clear in this model, so the value does not change, but a 32-bit
            // board still receives the extra write.
            port400 = static_cast<uint8_t>(port400 & ~1);
            b(0x400, port400);
        }
        reg(20, s.interlace);
        ctl(control & ~4);
        const int base[][2] = {{6, 0},      {7, 0x1FF}, {12, 20}, {13, 22}, {14, 0},
                               {15, 0x1FF}, {16, 0},    {17, 0},  {18, 0},  {19, 3}};
        for (const auto& r : base) {
            reg(r[0], r[1]);
        }
        mode_e(s.e, s.x, c8);
        reg(2, c.first);
        reg(3, c.last);
        reg(10, c.first);
        reg(11, c.last);
        if (c8) {
            c8reg(3, s.bv << 6);
            c8reg(5, s.o);
            c8reg(4, s.a);
            c8reg(6, 0);
            c8reg(6, 0);
            c8reg(3, s.bv << 6);
        }
        w(0x800, 0);
        port400 = static_cast<uint8_t>((port400 & ~0x40) | (s.r << 6));
        b(0x400, port400);
        if (c8) {
            c8reg(3, s.bv << 6);
        } else {
            // On boards other than the C8 the bv setting is bit 7 of this port, added to the byte
            // sent without being stored in port400. The C8 takes it as bit 6 of its register 3.
            b(0x400, port400 | (s.bv << 7));
        }
        if (plus) {
            // The number sent is 256 less the line count: 56 for 200 lines, 15 for 241 and 255 for
            // 1. With 1 to 241 lines it fits a byte. Plus boards take it in register 130, the
            // others at port 0x403.
            reg(130, 256 - s.lines);
        } else {
            b(0x403, 256 - s.lines);
        }
    }

    void end(const RunCase& c) {
        const Settings& s = c.set;
        if (plus) {
            struct {
                int n, standard, mode_e;
            } const timing[] = {
                {32, 858, 858},  {64, 0, 525},   {65, 304, 308},   {66, 5894, 5894}, {67, 149, 151},
                {68, 42, 42},    {69, 802, 806}, {70, 89, 90},     {71, 0, 0},       {72, 0, 0},
                {73, 89, 90},    {74, 802, 806}, {75, 6195, 6195}, {76, 89, 89},     {77, 228, 228},
                {128, 255, 255}, {129, 0, 0},    {130, 56, 56},    {132, 0, 0},
            };
            for (const auto& t : timing) {
                // The first of these writes finds the extended registers still open from init, so
                // no opening sequence comes before it.
                reg(t.n, s.e ? t.mode_e : t.standard);
            }
            reg(144, read144() | 0x10);
            if (s.e) {
                mode_e(1, s.x, false);
            }
            ctl(control & ~0x0C00); // zoom 1
            if (!s.e) {
                reg(8, reg0);
                ctl(control & ~0x0300);
                // 56 is 256 - 200, so a plus board ends with 200 lines whatever P asked for. In
                // mode E the same number comes from the table above.
                reg(130, 56);
            }
            // Clearing bit 3 closes the extended registers, so it has to follow the last write to
            // them; a later one would open them again.
            reg(144, read144() & 0xF7);
        }
        // On boards without the plus model, and without L on a C8, this is the only write of the
        // stop step.
        ctl(control & ~3);
        if (c.type == -8 && s.l) {
            ctl(control | 0x8000);
            reg(20, s.l_interlace);
            ctl(control & ~4);
            // The two lowest bits are cleared and the rest is kept, so 0x3A becomes 0x38.
            c8mode &= 0xFC;
            b(0x400, c8mode);
        }
    }
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of RunCase. Without
// it a failing case would be printed as raw bytes.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

void set_or_unset(const char* name, const char* value) {
    if (value) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

void print_difference(const Lines& got, const Lines& want) {
    for (size_t i = 0; i < got.size() || i < want.size(); ++i) {
        const std::string g = i < got.size() ? got[i] : "(none)";
        const std::string w = i < want.size() ? want[i] : "(none)";
        if (g != w) {
            // Reporting ends here because one missing or extra write shifts the entries after it,
            // and the rest would differ for that reason alone.
            ADD_FAILURE() << "first difference at write " << i << ": got " << g << ", want " << w;
            return;
        }
    }
}

// The parameter is a plain function pointer, so the lambdas passed in cannot capture anything.
Settings with(void (*change)(Settings&)) {
    Settings s;
    change(s);
    return s;
}

// These objects must stay above run_cases. Its entries copy them during static initialisation,
// which follows the order of definition within a source file.
const Settings plain;
// G E V L2 O9 A200 P241 Y-30 X-4 I1 R C50 H80 S40
const Settings everything = with([](Settings& s) {
    s.g = 1;
    s.e = 1;
    s.bv = 1;
    s.l = 1;
    s.l_interlace = 2;
    s.o = 9;
    s.a = 200;
    s.lines = 241;
    s.y = -30;
    // No expected write depends on this, since mode E ignores the X adjustment.
    s.x = -4;
    s.interlace = 1;
    s.r = 1;
    s.c = 15;
    s.h = 24;
    s.s = 2;
});
// E N Y30 P100
const Settings mode_e_short = with([](Settings& s) {
    s.e = 1;
    s.interlace = 2;
    s.y = 30;
    s.lines = 100;
});
// L X7 V: the blank after L counts as its number, which reads as 0
const Settings c8_end = with([](Settings& s) {
    s.l = 1;
    s.l_interlace = 0;
    s.x = 7;
    s.bv = 1;
});
// G P1 Y15 I3 R
const Settings misc = with([](Settings& s) {
    s.g = 1;
    s.lines = 1;
    s.y = 15;
    s.interlace = 3;
    s.r = 1;
});

// The values are matched to the fields of RunCase by position, so a field inserted in the middle
// shifts the later ones in every entry.
const RunCase run_cases[] = {
    {"8-bit board",
     "8",
     0x220,
     0xA000,
     nullptr,
     nullptr,
     nullptr,
     -1,
     0x220,
     0xA000,
     Probe::eight_bit,
     false,
     false,
     8,
     1,
     0,
     8,
     plain,
     40,
     240,
     0,
     0},
    {"C8 board", "c8",  0x220, 0xA000, nullptr, nullptr, nullptr, -1, 0x220, 0xA000, Probe::c8,
     false,      false, -8,    1,      0,       8,       plain,   40, 240,   0,      0},
    {"16-bit board",
     "16",
     0x220,
     0xA000,
     nullptr,
     nullptr,
     nullptr,
     -1,
     0x220,
     0xA000,
     Probe::answers,
     false,
     false,
     16,
     2,
     1,
     16,
     plain,
     40,
     240,
     0,
     0},
    {"24-bit board",
     "24",
     0x220,
     0xA000,
     nullptr,
     nullptr,
     nullptr,
     -1,
     0x220,
     0xA000,
     Probe::answers,
     false,
     false,
     24,
     3,
     2,
     32,
     plain,
     40,
     240,
     0,
     0},
    {"32-bit board",
     "32",
     0x220,
     0xA000,
     nullptr,
     nullptr,
     nullptr,
     -1,
     0x220,
     0xA000,
     Probe::answers,
     false,
     false,
     32,
     4,
     2,
     32,
     plain,
     40,
     240,
     0,
     0},
    {"16-bit plus board, 1024 rows",
     "16+",
     0x220,
     0xA000,
     nullptr,
     "C1024R1024",
     nullptr,
     -1,
     0x220,
     0xA000,
     Probe::answers,
     true,
     false,
     16,
     2,
     1,
     32,
     plain,
     40,
     240,
     0,
     0},
    {"16-bit plus board, 2048 columns",
     "16+",
     0x220,
     0xA000,
     nullptr,
     "C2048",
     nullptr,
     -1,
     0x220,
     0xA000,
     Probe::answers,
     true,
     false,
     16,
     2,
     1,
     48,
     plain,
     40,
     240,
     0,
     0},
    {"32-bit plus board, 2048 by 1024",
     "32+",
     0x220,
     0xA000,
     nullptr,
     "C2048R1024",
     nullptr,
     -1,
     0x220,
     0xA000,
     Probe::answers,
     true,
     true,
     32,
     4,
     2,
     64,
     plain,
     40,
     240,
     0,
     0},
    {"32-bit plus board, 1024 columns, runs as 16",
     "32+",
     0x220,
     0xA000,
     nullptr,
     "c1024",
     nullptr,
     -1,
     0x220,
     0xA000,
     Probe::answers,
     true,
     false,
     16,
     2,
     1,
     16,
     plain,
     40,
     240,
     0,
     0},
    {"plus board asked for 24 runs as 16",
     "32+",
     0x220,
     0xA000,
     nullptr,
     "C2048R1024",
     nullptr,
     24,
     0x220,
     0xA000,
     Probe::skipped,
     true,
     false,
     16,
     2,
     1,
     64,
     plain,
     40,
     240,
     0,
     0},
    {"plus board in mode E",
     "16+",
     0x220,
     0xA000,
     nullptr,
     "R1024",
     "E N Y30 P100",
     -1,
     0x220,
     0xA000,
     Probe::answers,
     true,
     false,
     16,
     2,
     1,
     32,
     mode_e_short,
     60,
     160,
     30,
     0},
    {"no board", "none", 0x220,  0xA000,         nullptr, nullptr, nullptr,
     -1,         0x220,  0xA000, Probe::nothing, false,   false,   16,
     2,          1,      16,     plain,          40,      240,     0,
     -1},
    {"no board, KALVO+ set",
     "none",
     0x220,
     0xA000,
     nullptr,
     "C2048R1024",
     nullptr,
     -1,
     0x220,
     0xA000,
     Probe::nothing,
     false,
     false,
     16,
     2,
     1,
     16,
     plain,
     40,
     240,
     0,
     -1},
    {"board found through KALVO",
     "16",
     0x260,
     0xC000,
     "267",
     nullptr,
     nullptr,
     -1,
     0x260,
     0xC000,
     Probe::answers,
     false,
     false,
     16,
     2,
     1,
     16,
     plain,
     40,
     240,
     0,
     0},
    {"plus board found through KALVO",
     "32+",
     0x2C0,
     0x0000,
     "228785",
     "C2048R1024",
     nullptr,
     -1,
     0x2C0,
     0x0000,
     Probe::answers,
     true,
     true,
     32,
     4,
     2,
     64,
     plain,
     40,
     240,
     0,
     0},
    {"empty KALVO looks elsewhere",
     "24",
     0x220,
     0xA000,
     "",
     nullptr,
     nullptr,
     -1,
     0x200,
     0x8000,
     Probe::nothing,
     false,
     false,
     16,
     2,
     1,
     16,
     plain,
     40,
     240,
     0,
     -1},
    {"KALVOSET T24 skips detection",
     "32",
     0x220,
     0xA000,
     nullptr,
     nullptr,
     "T24",
     -1,
     0x220,
     0xA000,
     Probe::skipped,
     false,
     false,
     24,
     3,
     2,
     32,
     plain,
     40,
     240,
     0,
     0},
    {"caller's type wins over T",
     "16",
     0x220,
     0xA000,
     nullptr,
     nullptr,
     "T8",
     32,
     0x220,
     0xA000,
     Probe::skipped,
     false,
     false,
     32,
     4,
     2,
     32,
     plain,
     40,
     240,
     0,
     0},
    {"other requested value falls back to 16",
     "8",
     0x220,
     0xA000,
     nullptr,
     nullptr,
     nullptr,
     5,
     0x220,
     0xA000,
     Probe::skipped,
     false,
     false,
     16,
     2,
     1,
     16,
     plain,
     40,
     240,
     0,
     0},
    {"T with another requested value",
     "8",
     0x220,
     0xA000,
     nullptr,
     nullptr,
     "T8",
     5,
     0x220,
     0xA000,
     Probe::skipped,
     false,
     false,
     8,
     1,
     0,
     8,
     plain,
     40,
     240,
     0,
     0},
    {"C8 board with every setting",
     "c8",
     0x220,
     0xA000,
     nullptr,
     nullptr,
     "G E V L2 O9 A200 P241 Y-30 X-4 I1 R C50 H80 S40",
     -1,
     0x220,
     0xA000,
     Probe::c8,
     false,
     false,
     -8,
     1,
     0,
     8,
     everything,
     50,
     261,
     -30,
     0},
    {"C8 board restored at the end",
     "c8",
     0x220,
     0xA000,
     nullptr,
     nullptr,
     "L X7 V",
     -8,
     0x220,
     0xA000,
     Probe::skipped,
     false,
     false,
     -8,
     1,
     0,
     8,
     c8_end,
     40,
     240,
     0,
     0},
    {"32-bit board with G P1 Y15 I3 R",
     "32",
     0x220,
     0xA000,
     nullptr,
     nullptr,
     "G P1 Y15 I3 R",
     -1,
     0x220,
     0xA000,
     Probe::answers,
     false,
     false,
     32,
     4,
     2,
     32,
     misc,
     125,
     126,
     15,
     0},
    {"24-bit board with Y30",
     "24",
     0x220,
     0xA000,
     nullptr,
     nullptr,
     "Y30",
     -1,
     0x220,
     0xA000,
     Probe::answers,
     false,
     false,
     24,
     3,
     2,
     32,
     with([](Settings& s) { s.y = 30; }),
     20,
     230,
     10,
     0},
    {"16-bit board with Y20 stops exactly at line 20",
     "16",
     0x220,
     0xA000,
     nullptr,
     nullptr,
     "Y20",
     -1,
     0x220,
     0xA000,
     Probe::answers,
     false,
     false,
     16,
     2,
     1,
     16,
     with([](Settings& s) { s.y = 20; }),
     20,
     220,
     20,
     0},
    {"16-bit board with Y15",
     "16",
     0x220,
     0xA000,
     nullptr,
     nullptr,
     "Y15",
     -1,
     0x220,
     0xA000,
     Probe::answers,
     false,
     false,
     16,
     2,
     1,
     16,
     with([](Settings& s) { s.y = 15; }),
     25,
     225,
     15,
     0},
    {"8-bit board with Y-30 stops at line 261",
     "8",
     0x220,
     0xA000,
     nullptr,
     nullptr,
     "Y-30",
     -1,
     0x220,
     0xA000,
     Probe::eight_bit,
     false,
     false,
     8,
     1,
     0,
     8,
     with([](Settings& s) { s.y = -30; }),
     49,
     261,
     -9,
     0},
    {"C8 board with P1",
     "c8",
     0x220,
     0xA000,
     nullptr,
     nullptr,
     "P1",
     -1,
     0x220,
     0xA000,
     Probe::c8,
     false,
     false,
     -8,
     1,
     0,
     8,
     with([](Settings& s) { s.lines = 1; }),
     140,
     141,
     0,
     0},
    {"32-bit plus board, 2048 columns only",
     "32+",
     0x220,
     0xA000,
     nullptr,
     "C2048",
     nullptr,
     -1,
     0x220,
     0xA000,
     Probe::answers,
     true,
     true,
     32,
     4,
     2,
     32,
     plain,
     40,
     240,
     0,
     0},
    {"16-bit board with Y-21",
     "16",
     0x220,
     0xA000,
     nullptr,
     nullptr,
     "Y-21",
     -1,
     0x220,
     0xA000,
     Probe::answers,
     false,
     false,
     16,
     2,
     1,
     16,
     with([](Settings& s) { s.y = -21; }),
     61,
     261,
     -21,
     0},
    {"16-bit board with P241",
     "16",
     0x220,
     0xA000,
     nullptr,
     nullptr,
     "P241",
     -1,
     0x220,
     0xA000,
     Probe::answers,
     false,
     false,
     16,
     2,
     1,
     16,
     with([](Settings& s) { s.lines = 241; }),
     20,
     261,
     0,
     0},
};

struct InitTest : ::testing::TestWithParam<RunCase> {
    void SetUp() override {
        const RunCase& c = GetParam();
        set_or_unset("KALVO", c.kalvo);
        set_or_unset("KALVO+", c.kalvo_plus);
        set_or_unset("KALVOSET", c.kalvoset);
        // The board goes to the case's own addresses, which need not be those KALVO leads the
        // driver to.
        capture_fresh_board(c.model, c.board_io, c.board_segment);
    }
    void TearDown() override {
        unsetenv("KALVO");
        unsetenv("KALVO+");
        unsetenv("KALVOSET");
    }
};

TEST_P(InitTest, InitAndEndWriteExactlyTheReferenceSequence) {
    const RunCase& c = GetParam();
    Reference ref;
    ref.io = c.io;
    ref.seg = c.segment;

    EXPECT_EQ(board_init(c.requested), c.result);
    ref.init(c);
    const Lines init_writes = captured_writes();
    // EXPECT rather than ASSERT lets the test go on to print the first differing write, which says
    // more than the two lengths.
    EXPECT_EQ(init_writes.size(), ref.out.size());
    print_difference(init_writes, ref.out);

    const BoardState& s = *board_state;
    EXPECT_EQ(s.io_base, c.io);
    EXPECT_EQ(s.mem_segment, c.segment);
    EXPECT_EQ(s.board_type, c.type);
    EXPECT_EQ(s.plus_model, c.plus ? 1 : 0);
    EXPECT_EQ(c8_state->is_c8, c.type == -8 ? 1 : 0);
    EXPECT_EQ(s.bytes_per_pixel, c.bytes_per_pixel);
    EXPECT_EQ(s.pixel_shift, c.pixel_shift);
    EXPECT_EQ(s.memory_code, c.memory_code);
    EXPECT_EQ(s.reg_mirror[2], c.first);
    EXPECT_EQ(s.reg_mirror[3], c.last);
    EXPECT_EQ(s.y_adjust, c.y_after);
    EXPECT_EQ(s.e_mode, c.set.e);
    EXPECT_EQ(s.bank, -1);
    // The field holds this number on plus boards too, although there it is sent to register 130
    // and not to port 0x403.
    EXPECT_EQ(s.port403, 256 - c.set.lines);

    clear_trace();
    // Only the list is emptied. The copies of control, register 144, register 0 and c8mode must
    // carry over, because the stop step builds on what init left in them.
    ref.out.clear();
    board_end();
    ref.end(c);
    const Lines end_writes = captured_writes();
    EXPECT_EQ(end_writes.size(), ref.out.size());
    print_difference(end_writes, ref.out);
    EXPECT_EQ(board_state->control & 3, 0);
    // Only the plus model's timing loader resets the lines; the field keeps
    // the user's interlace even after the C8 restore.
    EXPECT_EQ(board_state->display_lines, c.plus ? 200 : c.set.lines);
    EXPECT_EQ(board_state->interlace, c.set.interlace);
}

INSTANTIATE_TEST_SUITE_P(BoardModels, InitTest, ::testing::ValuesIn(run_cases),
                         [](const ::testing::TestParamInfo<RunCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p) {
                                 // Test names may hold letters, digits and underscores. The cast
                                 // matters because isalnum is undefined for negative values, which
                                 // a plain char can have.
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

struct InitRunTest : ::testing::Test {
    void SetUp() override {
        unsetenv("KALVO");
        unsetenv("KALVO+");
        unsetenv("KALVOSET");
        // Fresh records keep state left by the parameterised runs, such as a type or a control
        // word, out of these tests.
        board_state_record = BoardState{};
        c8_state_record = C8State{};
    }
    void TearDown() override { unsetenv("KALVOSET"); }
};

// A few key sequences written out by hand.
TEST_F(InitRunTest, EndAfterAFailedInitWritesOnlyTheControlWord) {
    capture_board("none");
    EXPECT_EQ(board_init(-1), -1);
    EXPECT_EQ(board_state->board_type, 16);
    EXPECT_EQ(board_state->bytes_per_pixel, 2);
    EXPECT_EQ(board_state->pixel_shift, 1);
    // The word is taken before board_end changes it, so the test does not depend on the exact
    // value that init leaves.
    const uint16_t control = board_state->control;
    clear_trace();
    board_end();
    // The lines compared include reads, so board_end must not read a port here either. 0x0E20 is
    // the default base 0x220 plus 0xC00.
    EXPECT_EQ(captured_lines(), (Lines{outw(0x0E20, static_cast<uint16_t>(control & ~3))}));
}

TEST_F(InitRunTest, EndOnAC8BoardWithLRestoresAfterAFailedInit) {
    setenv("KALVOSET", "L", 1);
    capture_board("none");
    EXPECT_EQ(board_init(-8), -1);
    // Values set by hand make the sequence traceable. 0x00C5 loses its low two bits and gives
    // 0x00C4, then gains bit 15. Register 20 is sent with bit 0x40 first clear (0x8084), then set
    // with bit 7 dropped (0x8044), as the value 3 has no ninth bit. Clearing bit 2 last gives
    // 0x8040.
    board_state->control = 0x00C5;
    c8_state->mode = 0x3A;
    clear_trace();
    board_end();
    EXPECT_EQ(captured_writes(), (Lines{
                                     outw(0x0E20, 0x00C4),
                                     outw(0x0E20, 0x80C4),
                                     outw(0x0E20, 0x8084),
                                     outb(0x0621, 20),
                                     outw(0x0E20, 0x8044),
                                     outb(0x0621, 3),
                                     outw(0x0E20, 0x8040),
                                     outb(0x0620, 0x38),
                                 }));
}

TEST_F(InitRunTest, DefaultRunOnA16BitBoardStartsWithTheProbeAndTheLevels) {
    capture_board("16");
    EXPECT_EQ(board_init(-1), 0);
    const Lines writes = captured_writes();
    // Twelve writes belong to the probe, with no C8 selects among them because a 16-bit board
    // answers at once. Then come S, H, C and the first control word.
    const Lines head = {
        "outb 0e20 01",   "outw 0a20 0000",     "mwr a000 0000 ffff", "mwr a000 0002 ffff",
        "outw 0a20 7ffe", "mwr a000 0000 0000", "mwr a000 0002 0000", "outw 0a20 0000",
        "outw 0a20 0000", "mwr a000 0000 0000", "mwr a000 0002 0000", "outb 0e20 00",
        "outb 0622 80",   "outb 0622 90",       "outb 0620 20",       "outw 0e20 0001",
    };
    // This must be an ASSERT: with fewer writes, the iterator arithmetic below would leave the
    // list.
    ASSERT_GE(writes.size(), head.size());
    EXPECT_EQ(Lines(writes.begin(), writes.begin() + head.size()), head);
    // Port 0x400 appears twice with the same byte, once for the R setting and once for bv, both 0
    // here. The 0x38 is 256 - 200.
    const Lines tail = {"outw 0a20 0000", "outb 0620 20", "outb 0620 20", "outb 0623 38"};
    EXPECT_EQ(Lines(writes.end() - tail.size(), writes.end()), tail);
    // The emulated board decoded the window and the pan start it was sent.
    EXPECT_EQ(emu_device().regs[2], 40);
    EXPECT_EQ(emu_device().regs[3], 240);
    EXPECT_EQ(emu_device().regs[8], 85);
    EXPECT_EQ(emu_device().port403, 56);
}

TEST_F(InitRunTest, InitRunsAgainFromItsOwnDefaults) {
    capture_board("16");
    setenv("KALVOSET", "P100 Y50 E", 1);
    board_init(-1);
    unsetenv("KALVOSET");
    board_init(-1);
    EXPECT_EQ(board_state->display_lines, 200);
    EXPECT_EQ(board_state->y_adjust, 0);
    EXPECT_EQ(board_state->e_mode, 0);
    EXPECT_EQ(board_state->reg_mirror[2], 40);
    // This is the telling line of the two. P100 with Y50 also starts at 140 - 50 - 50 = 40, but it
    // ends at 140, so a window left over from the first run shows up here and not in register 2.
    EXPECT_EQ(board_state->reg_mirror[3], 240);
}

} // namespace
