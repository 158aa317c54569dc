// Examining one file for --json and --check through the library's reader:
// the reader scans the file once and holds its records, areas, problems
// and verdict; kvfinfo adds the problems only it knows (the lookup, the
// folders of a walk, its own opening and reading, memory) under the same
// code table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <kvf/kvf.h>

// One problem of the file's line: the reader's or kvfinfo's own.
struct CheckProblem {
    KvfProblemCode code;
    KvfSeverity severity;
    const char* message; // owned by the reader or the FileCheck; one line
    size_t length;
};

// A problem kvfinfo found without the reader.
struct OwnProblem {
    KvfProblemCode code;
    std::string message;
};

// Memory for one examiner's readers: the blocks a reader was given and
// their sizes, and one released block kept for the next reader, so that a
// run over many small files does not allocate a reader for each.
constexpr size_t reader_memory_tracked = 4;
struct ReaderMemory {
    void* given[reader_memory_tracked];
    size_t given_bytes[reader_memory_tracked];
    void* spare;
    size_t spare_bytes;
};

// Everything known about one file.  `examined` is false when the file
// could not be read through: then only the problems are reported.  The
// reader holds the address of `memory`: the record stays where it is while
// a reader is open.
struct FileCheck {
    KvfReader* reader; // the reader that scanned the file, or null
    bool examined;
    // Loaded on request (--tables) when their areas lie inside the file;
    // owned by the reader.
    const uint16_t* color_correction;
    const uint32_t* scan_lines;
    size_t scan_line_count;
    std::vector<OwnProblem> own;
    ReaderMemory memory;   // for the readers made with the default options
    bool check_image_data; // those readers also check the image data (kept by a reset)
    // Every problem, errors first: filled in by order_problems.
    std::vector<CheckProblem> problems;
};

// Closes the reader and empties the record for the next file; the lists
// and the spare reader memory are kept.
void reset_file_check(FileCheck& check);
// Also releases what was kept.
void release_file_check(FileCheck& check);

// Scans the bytes, or the regular file behind the descriptor (which stays
// the caller's), with a reader of these options (null: the defaults, with
// the record's own memory).  With
// `load_tables` the colour-correction and scan-line tables are loaded too.
void check_memory(FileCheck& check, const void* data, size_t size, bool load_tables,
                  const KvfOptions* options = nullptr);
void check_descriptor(FileCheck& check, int descriptor, bool load_tables,
                      const KvfOptions* options = nullptr);

// Records that the file could not be examined, by a problem of `code`.
void check_unreadable(FileCheck& check, KvfProblemCode code, std::string message);

// Lists every problem in `problems`: errors first, each severity in the
// order found (the reader's before kvfinfo's, which come after its scan).
void order_problems(FileCheck& check);

// The greatest verdict of the reader's problems and kvfinfo's own.
KvfVerdict file_verdict(const FileCheck& check);
