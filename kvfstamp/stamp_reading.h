// Reading a KVF file's postage stamp (or, on request, a thumbnail of its
// image) into an upright picture, through libkvf's reader: the records
// from its scan, the pixels through its decoder and its scaler.  Prints
// nothing: every failure comes back as a StampProblem with its details.
#pragma once

#include <cstdint>
#include <vector>

#include <kvf/kvf.h>

#include "stamp_png.h"

enum StampProblem : uint8_t {
    stamp_problem_none,
    stamp_problem_read_failed,        // the system failed a read at `offset`
    stamp_problem_file_changed,       // the read at `offset` found the file shorter than before
    stamp_problem_header_past_end,    // shorter than the 18-byte header
    stamp_problem_not_extended,       // no version 2.0 footer
    stamp_problem_no_extension,       // the footer names no extension area
    stamp_problem_extension_past_end, // the extension area at `offset` runs past the end
    stamp_problem_no_stamp,           // the extension area names no postage stamp
    stamp_problem_stamp_past_end,     // the stamp's size bytes at `offset` lie past the end
    stamp_problem_empty_stamp,        // a stamp of width or height 0
    stamp_problem_stamp_cut,          // `rows_complete` of `rows` stamp rows in the file
    stamp_problem_bad_depth,          // pixel depth `value`
    stamp_problem_bad_entry_size,     // colour map entry size `value`
    stamp_problem_map_past_end,       // the colour map at `offset` runs past the end
    stamp_problem_compressed_image,   // --from-image: image type `value` is not 1-3 or 9-11
    stamp_problem_empty_image,        // --from-image: width or height 0
    stamp_problem_image_cut,          // --from-image: `rows_complete` of `rows` image rows
    stamp_problem_interleaved_image,  // --from-image: image type `value` with interleaved rows
};

struct StampOutcome {
    StampProblem problem;
    uint64_t offset;
    int system_error;
    uint32_t value;
    uint32_t rows_complete;
    uint32_t rows;
    bool from_image;            // the picture is a thumbnail of the image
    KvfDecodeWarnings warnings; // colour indices outside the map
};

// Buffers a run reuses from file to file; each is bounded by a stamp's
// size, one image row, or a 64 x 64 thumbnail.
struct StampBuffers {
    std::vector<uint8_t> decoded; // one decoded image row
    std::vector<uint8_t> pixels;  // the picture
};

// Longest side of a thumbnail made from the image.
constexpr uint32_t stamp_thumbnail_limit = 64;

// The options of kvfstamp's readers: no limit, since in the order the rows
// are stored nothing larger than a stamp, a row or a thumbnail is held.
KvfOptions stamp_reader_options();

// Reads the stamp of the file an open reader holds into `picture` (its
// pixels live in `buffers`).  With `from_image`, a file without a stamp
// (plain, no extension area, no stamp or a stamp of size 0) gets a
// thumbnail of its image instead (the types the decoder reads), its rows
// taken in the order stored.
StampOutcome read_stamp_picture(KvfReader* reader, bool from_image, StampBuffers& buffers,
                                StampPicture& picture);
