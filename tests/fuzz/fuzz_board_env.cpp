// The three environment readers on arbitrary values, then a whole board
// start and stop.  Input: one byte whose bits 0 to 2 say which of KALVOSET,
// KALVO and KALVO+ are set and whose upper bits pick the board model; the
// rest, split at zero bytes, gives the values in that order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "board_internal.h"
#include "board_state.h"
#include "emu_backend.h"
#include "emu_host.h"
#include "emu_test_hooks.h"
#include "fuzz_input.h"

namespace {

const char* const variable_names[] = {"KALVOSET", "KALVO", "KALVO+"};

// The next value: the bytes up to the next zero byte or the input's end.
std::string take_value(FuzzInput& input) {
    std::string value;
    while (input.size > 0) {
        const uint8_t c = take_byte(input);
        if (c == 0) break;
        value += static_cast<char>(c);
    }
    return value;
}

void fresh_board(const char* model) {
    emu_setup(model, 0x220, 0xA000);
    board_use_io(emu_backend());
    board_state_record = BoardState{};
    c8_state_record = C8State{};
    board_state = &board_state_record;
    c8_state = &c8_state_record;
}

void run_readers() {
    BoardState& s = board_state_record;
    C8State& c8 = c8_state_record;
    int16_t requested = -1;
    board_env_settings(&requested, &s.x_adjust, &s.y_adjust, &s.display_lines, &s.g_option,
                       &s.interlace, &s.c_level, &s.s_level, &s.h_level, &s.r_option, &s.bv_option,
                       &s.e_option, &c8.o_level, &c8.a_level, &c8.l_option, &c8.l_interlace);
    s.io_base = 0x220;
    s.mem_segment = 0xA000;
    board_env_address(&s.io_base, &s.mem_segment);
    s.board_type = requested == -1 ? 16 : requested;
    board_env_plus(&s);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (const char* name : {"KALVO_IO", "KALVO_SIM_TRACE", "KALVO_SIM_DUMP", "KALVO_SIM_SNAPSHOT",
                             "KALVO_SIM_DISPLAY"}) {
        unsetenv(name);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input{data, size};
    const uint8_t choice = take_byte(input);
    const char* model = board_model_from(static_cast<uint8_t>(choice >> 3));
    for (int i = 0; i < 3; ++i) {
        const std::string value = take_value(input);
        if (choice & (1u << i)) {
            setenv(variable_names[i], value.c_str(), 1);
        } else {
            unsetenv(variable_names[i]);
        }
    }

    fresh_board(model);
    run_readers();

    fresh_board(model);
    board_init(-1);
    board_end();
    return 0;
}
