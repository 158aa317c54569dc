#include "run_inputs.h"

namespace {

size_t reader_of(size_t item, bool at_start) {
    return at_start || item == run_outside_batch ? 0 : item + 1;
}

} // namespace

void run_input_expected(RunInputs& inputs, size_t item) {
    std::lock_guard<std::mutex> guard(inputs.lock);
    inputs.unnoted.insert(item);
}

void note_run_input(RunInputs& inputs, size_t item, const struct stat& status, bool at_start) {
    std::lock_guard<std::mutex> guard(inputs.lock);
    // Only a regular file can be replaced; a device named twice is no harm.
    if (S_ISREG(status.st_mode)) {
        const size_t reader = reader_of(item, at_start);
        auto placed = inputs.first_reader.emplace(std::make_pair(status.st_dev, status.st_ino),
                                                  reader);
        if (!placed.second && reader < placed.first->second) placed.first->second = reader;
    }
    if (item != run_outside_batch && inputs.unnoted.erase(item) != 0)
        inputs.noted_all.notify_all();
}

void run_input_settled(RunInputs& inputs, size_t item) {
    std::lock_guard<std::mutex> guard(inputs.lock);
    if (inputs.unnoted.erase(item) != 0) inputs.noted_all.notify_all();
}

bool is_earlier_input(RunInputs& inputs, size_t item, std::pair<dev_t, ino_t> file) {
    std::unique_lock<std::mutex> guard(inputs.lock);
    if (item != run_outside_batch) {
        // Earlier items are all in a job's hands and note their input
        // before they wait for anything, so this wait ends.
        inputs.noted_all.wait(guard, [&] {
            return inputs.unnoted.empty() || *inputs.unnoted.begin() >= item;
        });
    }
    const auto found = inputs.first_reader.find(file);
    if (found == inputs.first_reader.end()) return false;
    return item == run_outside_batch || found->second <= item;
}
