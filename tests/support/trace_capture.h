// Test helpers around the emulated board: put a board of a given model at
// given addresses, capture its trace in memory and compare port sequences.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board_state.h"

// A fresh board of the model (as KALVO_SIM spells it) at the addresses, in
// its power-up state and given to the driver, with its trace captured from
// now on.  False for an
// unknown model name (no board then).
bool capture_board(const char* model, uint16_t io_base = 0x220, uint16_t segment = 0xA000);

// A new process with a new board: the driver records zeroed (board_init
// keeps the fields it does not reset), then capture_board.
bool capture_fresh_board(const char* model, uint16_t io_base = 0x220, uint16_t segment = 0xA000);

// The usual starting point of an operation test: KALVO, KALVO+ and KALVOSET
// unset, a fresh board of the model, board_init(requested_type), and the
// trace cleared so that only the test's own accesses remain.
void start_board(const char* model, int16_t requested_type);

// Forgets what was captured so far; capture goes on.
void clear_trace();

// The captured trace, whole and split into lines (without line ends).
const std::string& captured_trace();
std::vector<std::string> captured_lines();

// Only the writes: outb, outw and mwr lines.
std::vector<std::string> captured_writes();

// The write lines of a whole trace text (a KALVO_SIM_TRACE file), each with
// its line end: reads may differ in number with the status wait.
std::string trace_write_lines(const std::string& trace);

// Keeps the lines that start with the prefix ("outb", "inb 0ac00", ...).
std::vector<std::string> lines_starting(const std::vector<std::string>& lines,
                                        const std::string& prefix);

// Gives the driver the emulated board, points board_state and c8_state at
// the process's records, zeroes them and
// gives the fields a register test needs: io_base, mem_segment, board_type
// and plus_model.  No port is touched.
void use_fresh_records(uint16_t io_base = 0x220, uint16_t mem_segment = 0xA000,
                       int16_t board_type = 16, int16_t plus_model = 0);

// Trace lines in the emulator's format, for tables of expected accesses.
std::string outb(uint16_t port, uint8_t value);
std::string outw(uint16_t port, uint16_t value);
std::string inb(uint16_t port, uint8_t value);
std::string inw(uint16_t port, uint16_t value);
std::string mwr(uint16_t segment, uint16_t offset, const std::vector<uint8_t>& bytes);
std::string mrd(uint16_t segment, uint16_t offset, const std::vector<uint8_t>& bytes);

// Appends the lines of a primary register write on a board at 0x220, from
// the control copy before it; the copy ends with bit 6 set and bit 7 = bit 8
// of the value.
void primary_write_lines(std::vector<std::string>& out, uint16_t& control, int number, int value);
