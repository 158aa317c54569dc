// The emulated KALVO board: the device record's reset, its port read and
// write, and the memory window.
//
// Window writes go through a write-protect mask, the word last written to
// +0x800: a set bit keeps the frame-buffer bit.  The mask is applied per byte
// lane of a pixel, and its width follows the pixel:
//   8-bit boards (8, c8): the low byte of the mask, for every byte;
//   16-bit board: the mask word, low byte at even and high byte at odd addresses;
//   32-bit board: a non-zero mask m widened to (m << 1) | ((m | 1) << 16);
//   24-bit board: a non-zero mask m widened to (m << 1) | 0xFFFF0000;
//   a zero mask protects nothing.
// Detection fills the test words with 0xFFFF, writes 0 under the mask 0x7FFE
// and so reads back 0xFEFE, 0x7FFE, 0xFFFC 0xFFFF and 0xFFFC 0x7FFF.
#include "emu_device.h"

#include <cstring>

namespace {

inline bool primary_register(uint8_t number) {
    return number < kalvo_primary_below || number == kalvo_reg_format;
}

// The C8 register the mode byte selects.
inline uint8_t& selected_c8_register(EmuDevice& device) {
    return device.c8_regs[device.port400 >> kalvo_c8_index_shift];
}

void update_lane_masks(EmuDevice& device) {
    uint16_t m = device.write_mask;
    uint32_t pixel_mask = 0;
    if (m != 0) {
        switch (device.model) {
        case 8:
        case emu_model_c8: pixel_mask = (m & 0xFFu) * 0x01010101u; break;
        case 16: pixel_mask = static_cast<uint32_t>(m) * 0x00010001u; break;
        case 24: pixel_mask = (static_cast<uint32_t>(m) << 1) | 0xFFFF0000u; break;
        case 32:
            pixel_mask = (static_cast<uint32_t>(m) << 1) | ((static_cast<uint32_t>(m) | 1u) << 16);
            break;
        default: break;
        }
    }
    for (int lane = 0; lane < 4; ++lane) {
        device.lane_masks[lane] = static_cast<uint8_t>(pixel_mask >> (8 * lane));
    }
}

// The board decodes the four blocks io_base + 0x000..0x003, 0x400..0x403,
// 0x800..0x803 and 0xC00..0xC03; false for every other port and when there
// is no board.
inline bool decode_port(const EmuDevice& device, uint16_t port, uint16_t* offset) {
    if (device.model == emu_model_none) {
        return false;
    }
    uint16_t relative = static_cast<uint16_t>(port - device.io_base);
    if ((relative & ~kalvo_port_decode) != 0) {
        return false;
    }
    *offset = relative;
    return true;
}

uint8_t status_read(EmuDevice& device) {
    if (device.status_script_next < device.status_script.size()) {
        return device.status_script[device.status_script_next++];
    }
    uint32_t tick = device.status_clock;
    device.status_clock = (tick + 1) % emu_status_frame_reads;
    return tick < emu_status_busy_reads ? emu_status_busy : 0;
}

inline uint16_t byte_answer(uint8_t value) { return static_cast<uint16_t>(0xFF00 | value); }

inline bool window_answers(const EmuDevice& device, uint16_t segment, uint16_t address) {
    return device.model != emu_model_none && device.frame != nullptr && segment == device.segment &&
           address < kalvo_window_bytes;
}

} // namespace

bool emu_device_allocate_frame(EmuDevice& device) {
    if (device.frame == nullptr) {
        // Zero pages from the system: nothing is touched until it is written.
        device.frame.reset(static_cast<uint8_t*>(std::calloc(emu_frame_bytes, 1)));
        device.frame_written = false;
    }
    return device.frame != nullptr;
}

void emu_device_reset(EmuDevice& device, int16_t model, bool plus, uint16_t io_base,
                      uint16_t segment) {
    device.model = model;
    device.plus = plus;
    device.io_base = io_base;
    device.segment = segment;
    device.control = 0;
    device.colour_low = 0;
    device.colour_high = 0;
    device.port400 = 0;
    device.port402 = 0;
    device.port403 = 0;
    device.write_mask = 0;
    std::memset(device.lane_masks, 0, sizeof device.lane_masks);
    device.port801 = 0;
    device.bank = 0;
    device.reg_number = 0;
    std::memset(device.regs, 0, sizeof device.regs);
    std::memset(device.c8_regs, 0, sizeof device.c8_regs);
    device.status_clock = 0;
    device.status_script.clear();
    device.status_script_next = 0;
    if (device.frame_written && device.frame != nullptr) {
        std::memset(device.frame.get(), 0, emu_frame_bytes);
    }
    device.frame_written = false;
}

uint16_t emu_device_read(EmuDevice& device, uint16_t port) {
    uint16_t offset;
    if (!decode_port(device, port, &offset)) {
        return 0xFFFF;
    }
    switch (offset) {
    case kalvo_port_register:
        return device.plus ? byte_answer(static_cast<uint8_t>(device.regs[kalvo_reg_format]))
                           : 0xFFFF;
    case kalvo_port_write_mask: return 0;
    case kalvo_port_plus_test: return device.plus ? byte_answer(device.port801) : 0xFFFF;
    case kalvo_port_bank:
        return device.model == emu_model_c8 ? byte_answer(selected_c8_register(device)) : 0xFFFF;
    case kalvo_port_control: return byte_answer(status_read(device));
    case kalvo_port_ext_data: return device.plus ? device.regs[device.reg_number] : 0xFFFF;
    default: return 0xFFFF;
    }
}

void emu_device_write(EmuDevice& device, uint16_t port, uint16_t value, bool word) {
    uint16_t offset;
    if (!decode_port(device, port, &offset)) {
        return;
    }
    uint8_t low = static_cast<uint8_t>(value);
    auto merge = [&](uint16_t old) {
        return word ? value : static_cast<uint16_t>((old & 0xFF00) | low);
    };
    switch (offset) {
    case kalvo_port_colour_low: device.colour_low = merge(device.colour_low); break;
    case kalvo_port_colour_high: device.colour_high = merge(device.colour_high); break;
    case kalvo_port_levels: device.port400 = low; break;
    case kalvo_port_register:
        // Control bit 6 chooses the phase; in the data phase bit 7 is bit 8
        // of a primary register's value.
        if ((device.control & kalvo_control_data_phase) == 0) {
            device.reg_number = low;
        } else if (primary_register(device.reg_number)) {
            device.regs[device.reg_number] =
                static_cast<uint16_t>(low | ((device.control & kalvo_control_value_bit8) << 1));
        }
        break;
    case kalvo_port_fine_levels:
        device.port402 = low;
        if (device.model == emu_model_c8) {
            selected_c8_register(device) = low;
        }
        break;
    case kalvo_port_v_start: device.port403 = low; break;
    case kalvo_port_write_mask:
        device.write_mask = merge(device.write_mask);
        update_lane_masks(device);
        break;
    case kalvo_port_plus_test: device.port801 = low; break;
    case kalvo_port_bank: device.bank = low; break;
    case kalvo_port_control: device.control = merge(device.control); break;
    case kalvo_port_ext_data:
        if (device.plus) {
            device.regs[device.reg_number] = value;
        }
        break;
    default: break;
    }
}

void emu_device_window_write(EmuDevice& device, uint16_t segment, uint16_t offset,
                             const uint8_t* source, size_t count) {
    size_t bank_base = static_cast<size_t>(device.bank) * emu_bank_bytes;
    if (count > 0 && device.model != emu_model_none && device.frame != nullptr) {
        device.frame_written = true;
    }
    // A copy wholly inside the window with nothing write-protected lands
    // unchanged: one block copy.
    bool unprotected = (device.lane_masks[0] | device.lane_masks[1] | device.lane_masks[2] |
                        device.lane_masks[3]) == 0;
    if (unprotected && window_answers(device, segment, offset) &&
        count <= static_cast<size_t>(kalvo_window_bytes - offset)) {
        std::memcpy(device.frame.get() + bank_base + offset, source, count);
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        uint16_t address = static_cast<uint16_t>(offset + i);
        if (window_answers(device, segment, address)) {
            uint8_t& cell = device.frame[bank_base + address];
            uint8_t keep = device.lane_masks[address & 3];
            cell = static_cast<uint8_t>((cell & keep) | (source[i] & ~keep));
        }
    }
}

void emu_device_window_read(EmuDevice& device, uint16_t segment, uint16_t offset,
                            uint8_t* destination, size_t count) {
    size_t bank_base = static_cast<size_t>(device.bank) * emu_bank_bytes;
    for (size_t i = 0; i < count; ++i) {
        uint16_t address = static_cast<uint16_t>(offset + i);
        destination[i] =
            window_answers(device, segment, address) ? device.frame[bank_base + address] : 0xFF;
    }
}
