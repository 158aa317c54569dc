// Examining one KVF file through the reading library: which areas lie
// inside the file, the problems found and the verdict they give.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kvf/records.h"
#include "kvf/source.h"

// The verdicts of kvf.h, by the names the program uses.
constexpr KvfVerdict verdict_valid = KVF_VERDICT_VALID;
constexpr KvfVerdict verdict_damaged = KVF_VERDICT_DAMAGED;
constexpr KvfVerdict verdict_not_kvf = KVF_VERDICT_NOT_KVF;
constexpr KvfVerdict verdict_unreadable = KVF_VERDICT_UNREADABLE;

enum ProblemSeverity : uint8_t {
    severity_error,
    severity_warning,
};

struct CheckProblem {
    const char* code;
    ProblemSeverity severity;
    std::string message;
};

// Everything known about one file.  The `has_` flags say which areas were
// read whole; only those are reported.  `examined` is false when the file
// could not be read at all.
struct FileCheck {
    KvfFileInfo info;
    uint64_t size;
    bool examined;
    bool has_header;
    bool extended;
    bool has_image_id;
    bool has_extension;
    bool has_stamp;
    bool has_developer_count;
    uint16_t developer_entries;
    std::vector<CheckProblem> problems;
};

// Empties the record for the next file, releasing its tables; the problem
// list keeps its room.
void reset_file_check(FileCheck& check);
// Releases the record's tables.
void release_file_check(FileCheck& check);

// Reads and checks the file behind `source`.  With `load_tables` the
// colour-correction table is loaded too (the scan-line table always is,
// when it lies inside the file, since its entries are checked).
void check_source(FileCheck& check, const KvfSource& source, bool load_tables);

// Records that the file could not be examined.
void check_unreadable(FileCheck& check, const char* code, std::string message);

void add_problem(FileCheck& check, const char* code, ProblemSeverity severity,
                 std::string message);
// Errors first, each severity in the order found.
void order_problems(FileCheck& check);

KvfVerdict file_verdict(const FileCheck& check);
const char* verdict_name(KvfVerdict verdict);
const char* severity_name(ProblemSeverity severity);

// Image types 4..8, 12..31 and 36..127 are not defined.
bool is_undefined_image_type(uint8_t image_type);
