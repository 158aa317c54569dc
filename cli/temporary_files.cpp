#include "temporary_files.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>

namespace {

// A signal handler reaches only what the whole process can see, so the
// names live here and not in the caller's record; one slot a file being
// written at once, enough for the threads of a run.
constexpr int slot_count = 64;

enum SlotState : int { slot_free, slot_filling, slot_held };

std::atomic<int> slot_states[slot_count];
char slot_names[slot_count][PATH_MAX];

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the states");

} // namespace

int hold_temporary_file(const char* path) {
    const size_t length = std::strlen(path);
    if (length >= PATH_MAX) return -1;
    for (int slot = 0; slot < slot_count; ++slot) {
        int expected = slot_free;
        if (!slot_states[slot].compare_exchange_strong(expected, slot_filling)) continue;
        std::memcpy(slot_names[slot], path, length + 1);
        slot_states[slot].store(slot_held, std::memory_order_release);
        return slot;
    }
    return -1;
}

void let_go_temporary_file(int slot) {
    if (slot >= 0 && slot < slot_count) slot_states[slot].store(slot_free);
}

void remove_temporary_files_now() {
    for (int slot = 0; slot < slot_count; ++slot) {
        if (slot_states[slot].load(std::memory_order_acquire) == slot_held) {
            unlink(slot_names[slot]);
        }
    }
}
