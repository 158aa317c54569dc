// The emulated KALVO board's whole device state, in one record.  The
// display monitor reads it to decode what the board would show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "emulator.h"

// Status reads per emulated frame at +0xC00: the status byte is non-zero for
// the first emu_status_busy_reads of a frame, then zero for the rest (the
// vertical retrace).  Both phases last well over the two equal reads the
// driver needs to see a stable value.
constexpr uint32_t emu_status_busy_reads = 40;
constexpr uint32_t emu_status_frame_reads = 48;
constexpr uint8_t emu_status_busy = 0x01;

struct EmuBoard {
    bool configured;            // false until the environment (or a test) set it up
    int16_t model;              // 8, 16, 24, 32, emu_model_c8, or emu_model_none
    bool plus;                  // the plus model: +0x801 latch, readable registers
    uint16_t io_base;           // ports answer at io_base + 0x000 .. + 0xC03
    uint16_t segment;           // the 32 KB window answers at segment:0000 .. 7FFF

    uint16_t control;           // +0xC00: a word write sets all of it, a byte write the low byte
    uint16_t colour_low;        // +0x000
    uint16_t colour_high;       // +0x002
    uint8_t port400;            // +0x400; on the C8 model the mode byte (bits 4-7: C8 register)
    uint8_t port402;            // +0x402; on the C8 model also data for the selected C8 register
    uint8_t port403;            // +0x403
    uint16_t write_mask;        // +0x800: window write-protect mask (set bits keep memory)
    uint8_t lane_masks[4];      // write_mask widened to the bytes of a pixel, by address & 3
    uint8_t port801;            // +0x801: read back on the plus model
    uint8_t bank;               // +0x802: bank the window shows

    uint8_t reg_number;         // indexed register selected at +0x401 in the number phase
    uint16_t regs[256];         // indexed registers as the board decoded them
    uint8_t c8_regs[16];        // C8 registers (C8 model)

    uint32_t status_clock;      // status reads so far within the emulated frame
    std::vector<uint8_t> status_script; // scripted status bytes, answered first
    size_t status_script_next;  // next scripted byte to answer

    int trace_fd;               // KALVO_SIM_TRACE file, or -1
    std::string* trace_string;  // test sink, or null

    uint8_t frame[emu_frame_bytes]; // 256 banks of 32 KB, in address order
};

// Puts the record into the power-up state of a board of the given model at
// the given addresses (every register, latch and frame-buffer byte 0, bank
// 0, no status script) with the given trace sinks.
void emu_reset(EmuBoard& board, int16_t model, bool plus, uint16_t io_base, uint16_t segment,
               int trace_fd, std::string* trace_string);

// Configures the board from KALVO_SIM, KALVO_SIM_PORT, KALVO_SIM_SEGMENT and
// KALVO_SIM_TRACE, as the first access does (tests call it again after
// changing the environment).  The exit handler is registered once.
void emu_configure_from_environment();

// The process's one emulated board.
const EmuBoard& emu_board();
