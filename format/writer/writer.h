// The writer behind the opaque KvfWriter handle of kvf.h.  Internal to the
// library: the set calls fill it in, the first row fixes the file's layout,
// the rows go out packed (or into the spool), and finishing writes what
// comes after them.
#pragma once

#include <cstddef>
#include <cstdint>

#include <kvf/kvf.h>

#include "decode/pixel_layout.h"
#include "writer/output_sink.h"
#include "writer/row_spool.h"
#include "writer/stamp_maker.h"

struct DeveloperBlock {
    uint16_t tag;
    uint32_t size;
    uint8_t* bytes; // from the allocator; null when size is 0
};

enum WriterStage : uint8_t {
    stage_created,  // no output yet
    stage_output,   // an output, no image
    stage_image,    // the image set: records may be set
    stage_rows,     // the first row came: the layout is fixed
    stage_finished, // kvf_writer_finish succeeded
    stage_spoiled,  // a failure that every later call gives again
};

struct KvfWriter {
    KvfOptions options; // limits resolved: no field 0
    KvfWriterFailure failure;
    WriterStage stage;
    OutputSink sink;

    KvfWriteImage image;
    PixelLayout layout; // of the image's stored pixels
    uint8_t image_id[255];
    uint8_t id_length;

    bool has_map;
    uint16_t map_origin;
    uint32_t map_length;
    uint8_t map_entry_size;
    uint8_t* map; // stored entries

    bool has_extension;
    KvfExtensionArea extension;
    bool has_color_correction;
    uint16_t color_correction[1024];

    bool has_stamp; // given, or being made
    uint32_t stamp_width;
    uint32_t stamp_height;
    uint8_t* stamp; // stored pixels, rows top first
    StampMaker stamp_maker;

    DeveloperBlock* developer;
    uint32_t developer_count;
    uint32_t developer_capacity;
    uint64_t developer_bytes;

    // Rows.
    uint32_t rows_given;
    size_t stored_row_bytes; // width x stored bytes a pixel
    uint8_t* packed_row;     // one stored row, before packets
    uint8_t* packet_row;     // one run-length row
    uint8_t* convert_row;    // RGBA of one row, for the stamp maker
    uint64_t data_offset;
    bool streaming;          // rows go straight out in arrival order
    RowSpool spool;          // rows to be reversed
    uint32_t* row_lengths;   // every row's packed bytes, in arrival order
};

void* writer_allocate(KvfWriter& writer, size_t bytes);
void writer_release(KvfWriter& writer, void* block);

// Records a failure and returns its status.
KvfStatus writer_fail(KvfWriter& writer, KvfStatus status, KvfWriterField field,
                      uint32_t index = 0, int system_error = 0, uint64_t offset = 0);
// The same, and no later call will succeed.
KvfStatus writer_spoil(KvfWriter& writer, KvfStatus status, KvfWriterField field,
                       int system_error = 0, uint64_t offset = 0);

// Bytes a pixel of `format` takes in the rows given, or 0 when the
// image's type does not take that format.
unsigned writer_input_bytes(const KvfWriter& writer, KvfPixelFormat format);
// Converts `count` given pixels of an accepted `format` into stored ones,
// leftmost first.
void writer_pack_pixels(const KvfWriter& writer, KvfPixelFormat format, const uint8_t* in,
                        size_t count, uint8_t* out);
