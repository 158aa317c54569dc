// Files whose colour map or image data is damaged, with what the check of
// the image data finds in each and what the scan finds without it: one
// table for the library, kvfinfo and the Python binding.
#pragma once

#include <kvf/kvf.h>

#include <cstdint>
#include <string>
#include <vector>

struct DataCheckCase {
    std::string name; // also a file name
    std::vector<uint8_t> bytes;
    // With the check of the image data: the codes in order, the verdict,
    // and the offset of the first problem (0 when none).
    std::vector<std::string> codes;
    KvfVerdict verdict;
    uint64_t offset;
    // Without it (kvfinfo --quick).
    std::vector<std::string> quick_codes;
    KvfVerdict quick_verdict;
};

// A plain run-length file of 6 x 5 pixels at 24 bits, runs and raw
// packets crossing rows.
std::vector<uint8_t> small_run_length_file();

// Every cut of small_run_length_file() from 18 bytes up, and one file of
// each other damage.
std::vector<DataCheckCase> data_check_cases();

// Sound files of every image type and depth the decoder knows, plain and
// extended, top-down and bottom-up, and of the types it does not know:
// none has a problem, with or without the check.
struct SoundCase {
    std::string name;
    std::vector<uint8_t> bytes;
};
std::vector<SoundCase> sound_cases();
