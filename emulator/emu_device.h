// The emulated KALVO board as a device: its whole state in one record, the
// reset, one read and one write function for its ports and the memory
// window.  No globals, no environment, no I/O: the host around it
// (emu_host.cpp) owns the process's one board and its trace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "kalvo_registers.h"

constexpr int16_t emu_model_none = 0;
constexpr int16_t emu_model_c8 = -8;
constexpr size_t emu_bank_bytes = kalvo_window_bytes;
constexpr size_t emu_bank_count = 256;
constexpr size_t emu_frame_bytes = emu_bank_bytes * emu_bank_count;

// Status reads per emulated frame at +0xC00: the status byte is non-zero for
// the first emu_status_busy_reads of a frame, then zero for the rest (the
// vertical retrace).  Both phases last well over the two equal reads the
// driver needs to see a stable value.
constexpr uint32_t emu_status_busy_reads = 40;
constexpr uint32_t emu_status_frame_reads = 48;
constexpr uint8_t emu_status_busy = 0x01;

// Gives a frame buffer from emu_device_allocate_frame back.
struct EmuFrameFree {
    void operator()(uint8_t* frame) const { std::free(frame); }
};

struct EmuDevice {
    int16_t model;    // 8, 16, 24, 32, emu_model_c8, or emu_model_none
    bool plus;        // the plus model: +0x801 latch, readable registers
    uint16_t io_base; // ports answer at io_base + 0x000 .. + 0xC03
    uint16_t segment; // the 32 KB window answers at segment:0000 .. 7FFF

    uint16_t control;      // +0xC00: a word write sets all of it, a byte write the low byte
    uint16_t colour_low;   // +0x000
    uint16_t colour_high;  // +0x002
    uint8_t port400;       // +0x400; on the C8 model the mode byte (bits 4-7: C8 register)
    uint8_t port402;       // +0x402; on the C8 model also data for the selected C8 register
    uint8_t port403;       // +0x403
    uint16_t write_mask;   // +0x800: window write-protect mask (set bits keep memory)
    uint8_t lane_masks[4]; // write_mask widened to the bytes of a pixel, by address & 3
    uint8_t port801;       // +0x801: read back on the plus model
    uint8_t bank;          // +0x802: bank the window shows

    uint8_t reg_number;                       // register selected at +0x401 in the number phase
    uint16_t regs[kalvo_register_count];      // indexed registers as the board decoded them
    uint8_t c8_regs[kalvo_c8_register_count]; // C8 registers (C8 model)

    uint32_t status_clock;              // status reads so far within the emulated frame
    std::vector<uint8_t> status_script; // scripted status bytes, answered first
    size_t status_script_next;          // next scripted byte to answer

    // False while every frame-buffer byte is known to be 0, so that a reset
    // need not clear 8 MB that were never written (a record in static or
    // value-initialised storage starts so).
    bool frame_written;
    // 256 banks of 32 KB, in address order; null until
    // emu_device_allocate_frame, and without it the window answers nothing.
    std::unique_ptr<uint8_t[], EmuFrameFree> frame;
};

// Gives the record its frame buffer, all zero, when it has none; false when
// the memory cannot be had (the record stays without one).
bool emu_device_allocate_frame(EmuDevice& device);

// Puts the record into the power-up state of a board of the given model at
// the given addresses: every register, latch and frame-buffer byte 0, bank
// 0, the status clock at the start of a frame, no status script.
void emu_device_reset(EmuDevice& device, int16_t model, bool plus, uint16_t io_base,
                      uint16_t segment);

// A port read: byte ports answer in the low byte with the high byte
// floating (0xff); a port nobody answers reads as all ones.
uint16_t emu_device_read(EmuDevice& device, uint16_t port);
// A port write: a byte written to a word port replaces its low byte, a word
// written to a byte port gives it its low byte.
void emu_device_write(EmuDevice& device, uint16_t port, uint16_t value, bool word);

// Block copies through the memory window, a byte at a time in ascending
// order; bytes outside the window, or of a record without a frame buffer,
// are not stored and read as 0xff.
void emu_device_window_write(EmuDevice& device, uint16_t segment, uint16_t offset,
                             const uint8_t* source, size_t count);
void emu_device_window_read(EmuDevice& device, uint16_t segment, uint16_t offset,
                            uint8_t* destination, size_t count);
