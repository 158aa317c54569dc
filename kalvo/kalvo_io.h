// The record of functions through which the KALVO driver reaches a board:
// its ports, a byte or a word at a time, and its 32 KB memory window.  The
// program gives the driver one (board_use_io); the emulated board and the
// machine's own ports are two such records, and the driver knows neither.
#pragma once

#include <cstddef>
#include <cstdint>

struct KalvoIo {
    void* context; // handed to every function below
    // Told where the board is (its port block at io_base, its window at
    // segment:0000) before the driver's first access; false when no access
    // can be had, with one line on standard error naming the cause.
    bool (*open)(void* context, uint16_t io_base, uint16_t segment);
    // Gives up what open obtained; the driver calls it when another record
    // takes this one's place.
    void (*close)(void* context);
    uint8_t (*in_byte)(void* context, uint16_t port);
    uint16_t (*in_word)(void* context, uint16_t port);
    void (*out_byte)(void* context, uint16_t port, uint8_t value);
    void (*out_word)(void* context, uint16_t port, uint16_t value);
    // Block copies between ordinary memory and segment:offset, as single-byte
    // accesses in ascending address order (the offset wraps at 64 KB).
    void (*window_write)(void* context, uint16_t segment, uint16_t offset, const uint8_t* source,
                         size_t count);
    void (*window_read)(void* context, uint16_t segment, uint16_t offset, uint8_t* destination,
                        size_t count);
};
