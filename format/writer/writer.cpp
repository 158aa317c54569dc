// The writer's life: creation, closing, failures, the output, and the
// records set before the first row, each checked as it is set.
#include "writer/writer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "options.h"
#include "writer/pixel_packing.h"

namespace {

// The checks every set call shares: a writer, not spoiled, at `stage`.
KvfStatus check_stage(KvfWriter* writer, WriterStage stage) {
    // A null writer has nowhere to keep a failure record, so the status is all the caller gets.
    if (writer == nullptr) return KVF_INVALID_ARGUMENT;
    // A spoiled writer repeats the status that spoiled it and leaves the record alone, so
    // kvf_writer_last_failure still describes the original cause.
    if (writer->stage == stage_spoiled) return static_cast<KvfStatus>(writer->failure.status);
    // A call at the wrong stage is recorded but does not move the stage, so the caller can still
    // make the right call next. Setting a colour map at stage_output fails here, for instance, and
    // can work once kvf_writer_set_image has succeeded.
    if (writer->stage != stage) return writer_fail(*writer, KVF_INVALID_ARGUMENT, KVF_FIELD_ORDER);
    return KVF_OK;
}

// Shared ending of the three calls that choose an output; error is 0 or an errno value from the
// sink. After a failed open the stage stays stage_created, so another output can be tried on the
// same writer. kvf_writer_close will close the sink again, so sink_close has to accept a second
// call.
KvfStatus output_opened(KvfWriter& writer, int error) {
    if (error != 0) {
        sink_close(writer.sink, writer.options.allocator);
        // Running out of memory has its own status and carries no system error; other errors keep
        // their number for the caller.
        return writer_fail(writer, error == ENOMEM ? KVF_NO_MEMORY : KVF_OPEN_FAILED,
                           KVF_FIELD_OUTPUT, 0, error == ENOMEM ? 0 : error);
    }
    writer.stage = stage_output;
    // Drops the record of an earlier failed attempt, which would otherwise still be reported after
    // this success.
    writer.failure = KvfWriterFailure{};
    return KVF_OK;
}

// The depths the format defines for a type, as the decoder knows them.
bool depth_fits_type(uint32_t type, uint32_t depth) {
    // This test has to precede the narrowing casts: a type of 257 would otherwise be cut to 1 and
    // judged as type 1.
    if (type > 255 || depth > 255) return false;
    // The 24 is the colour-map entry size begin_rows also uses when there is no map; at this point
    // no map has been given.
    const PictureFields fields{static_cast<uint8_t>(type), static_cast<uint8_t>(depth), 24, 0, 0};
    return picture_fields_defined(fields);
}

// Sizes are in bits and take (bits + 7) / 8 bytes when stored: 15 and 16 give 2, 24 gives 3 and 32
// gives 4.
bool entry_size_known(uint32_t bits) { return bits == 15 || bits == 16 || bits == 24 || bits == 32; }

// The kind of a stored colour-map entry of `bits` bits.
PixelKind entry_kind(uint32_t bits) {
    // Relies on entry_size_known having passed, because a size other than 24 or 32 falls through
    // to the 16-bit word.
    return bits == 24 ? pixel_bgr24 : bits == 32 ? pixel_bgra32 : pixel_word16;
}

// Requires a terminating zero inside the array, so a field filled to its last character is
// refused. N comes from the array type, which keeps the search within the field.
template <size_t N>
bool text_fits(const char (&field)[N]) {
    return std::memchr(field, '\0', N) != nullptr;
}

} // namespace

void* writer_allocate(KvfWriter& writer, size_t bytes) {
    return allocate_with(writer.options.allocator, bytes);
}

// Closing passes pointers that were possibly never set, so release_with must accept null.
void writer_release(KvfWriter& writer, void* block) {
    release_with(writer.options.allocator, block);
}

// The record is rebuilt from scratch, so nothing of an earlier failure lingers in it. The stage is
// left as it was: after a plain failure the caller may correct the argument and go on.
KvfStatus writer_fail(KvfWriter& writer, KvfStatus status, KvfWriterField field, uint32_t index,
                      int system_error, uint64_t offset) {
    writer.failure = KvfWriterFailure{};
    writer.failure.status = status;
    writer.failure.system_error = system_error;
    writer.failure.field = field;
    writer.failure.index = index;
    writer.failure.offset = offset;
    return status;
}

// Meant for failures that leave the output or the row buffers half done. Once the stage is
// stage_spoiled, the set, row and finish calls return the recorded status before doing any work.
KvfStatus writer_spoil(KvfWriter& writer, KvfStatus status, KvfWriterField field,
                       int system_error, uint64_t offset) {
    writer.stage = stage_spoiled;
    return writer_fail(writer, status, field, 0, system_error, offset);
}

// Reads the layout, so pixel_layout must have filled it first. The 0 for a refused format has to
// be tested by callers before they divide by the result or pack with it.
unsigned writer_input_bytes(const KvfWriter& writer, KvfPixelFormat format) {
    const PixelKind kind = writer.layout.kind;
    if (format == KVF_PIXELS_STORED) return writer.layout.pixel_bytes;
    // Index pixels are accepted in stored form only; nothing here turns a colour into a map index.
    if (pixel_kind_is_index(kind)) return 0;
    if (kind == pixel_grey8) return format == KVF_PIXELS_GREY ? 1 : 0;
    if (format == KVF_PIXELS_GREY || format == KVF_PIXELS_RGB || format == KVF_PIXELS_RGBA) {
        // The enum value itself serves as the byte count of a pixel, so the values of these
        // constants must stay equal to their channel counts.
        return static_cast<unsigned>(format);
    }
    return 0;
}

void writer_pack_pixels(const KvfWriter& writer, KvfPixelFormat format, const uint8_t* in,
                        size_t count, uint8_t* out) {
    // Stored pixels need no conversion, and the copy assumes that in and out do not overlap.
    if (format == KVF_PIXELS_STORED) {
        std::memcpy(out, in, count * writer.layout.pixel_bytes);
        return;
    }
    // The packer is chosen by stored kind, depth and bytes per given pixel. The format is not
    // checked here, so writer_input_bytes must already have returned nonzero for it.
    const PackPixels pack = pixel_packer(writer.layout.kind, writer.image.pixel_depth,
                                         static_cast<unsigned>(format), writer.layout.premultiplied);
    pack(in, count, out);
}

const char* kvf_writer_field_name(KvfWriterField field) {
    // Switching on an int lets a value outside the enumeration reach the final return, so a caller
    // gets a printable name for it too.
    switch (static_cast<int>(field)) {
    case KVF_FIELD_NONE: return "none";
    case KVF_FIELD_OUTPUT: return "output";
    case KVF_FIELD_ORDER: return "order";
    case KVF_FIELD_WIDTH: return "width";
    case KVF_FIELD_HEIGHT: return "height";
    case KVF_FIELD_IMAGE_TYPE: return "image_type";
    case KVF_FIELD_PIXEL_DEPTH: return "pixel_depth";
    case KVF_FIELD_ATTRIBUTE_BITS: return "attribute_bits";
    case KVF_FIELD_FIRST_PIXEL: return "first_pixel";
    case KVF_FIELD_FLAGS: return "flags";
    case KVF_FIELD_IMAGE_ID: return "image_id";
    case KVF_FIELD_COLOR_MAP: return "color_map";
    case KVF_FIELD_AUTHOR_NAME: return "author_name";
    case KVF_FIELD_AUTHOR_COMMENTS: return "author_comments";
    case KVF_FIELD_JOB_NAME: return "job_name";
    case KVF_FIELD_SOFTWARE_ID: return "software_id";
    case KVF_FIELD_EXTENSION: return "extension";
    case KVF_FIELD_COLOR_CORRECTION: return "color_correction";
    case KVF_FIELD_STAMP: return "stamp";
    case KVF_FIELD_DEVELOPER_ENTRY: return "developer_entry";
    case KVF_FIELD_PIXELS: return "pixels";
    case KVF_FIELD_FILE_SIZE: return "file_size";
    case KVF_FIELD_ORIGIN: return "origin";
    }
    return "unknown";
}

void kvf_write_image_init(KvfWriteImage* image) {
    if (image == nullptr) return;
    // Fields the caller leaves alone are zero; size must then be filled in because
    // kvf_writer_set_image reads it when checking the struct.
    std::memset(image, 0, sizeof *image);
    image->size = sizeof *image;
    image->first_pixel = KVF_BOTTOM_LEFT;
}

KvfStatus kvf_writer_create(const KvfOptions* options, KvfWriter** writer) {
    // The handle is nulled before anything can fail, so after an error the caller holds no stale
    // pointer.
    if (writer == nullptr) return KVF_INVALID_ARGUMENT;
    *writer = nullptr;
    KvfOptions chosen;
    if (!options_resolve(options, chosen)) return KVF_INVALID_ARGUMENT;
    // No writer exists yet, so the resolved allocator is called directly; kvf_writer_close returns
    // the block to the same one.
    void* block = chosen.allocator.allocate(chosen.allocator.context, sizeof(KvfWriter));
    if (block == nullptr) return KVF_NO_MEMORY;
    std::memset(block, 0, sizeof(KvfWriter));
    // Value initialisation leaves stage at its first enumerator, stage_created, and the counts and
    // pointers at zero, which the set calls and kvf_writer_close rely on.
    KvfWriter* made = new (block) KvfWriter{};
    made->options = chosen;
    // Descriptor 0 is a valid one, so zeroed memory would not mean that nothing is open.
    made->sink.descriptor = -1;
    made->spool.descriptor = -1;
    *writer = made;
    return KVF_OK;
}

// Works at whatever stage the writer has reached, including after a failure, since buffers never
// allocated are still null. Closing does not finish the file: the rows and trailer go out through
// kvf_writer_finish.
void kvf_writer_close(KvfWriter* writer) {
    if (writer == nullptr) return;
    const KvfAllocator memory = writer->options.allocator;
    sink_close(writer->sink, memory);
    spool_close(writer->spool, memory);
    writer_release(*writer, writer->map);
    writer_release(*writer, writer->stamp);
    // Also reached when no stamp was being made, or after kvf_writer_finish has already ended the
    // maker, so stamp_end must accept both.
    stamp_end(writer->stamp_maker);
    // Blocks own their bytes, so these go before the array that points to them.
    for (uint32_t i = 0; i < writer->developer_count; ++i) {
        writer_release(*writer, writer->developer[i].bytes);
    }
    writer_release(*writer, writer->developer);
    writer_release(*writer, writer->packed_row);
    writer_release(*writer, writer->packet_row);
    writer_release(*writer, writer->convert_row);
    writer_release(*writer, writer->row_lengths);
    // The allocator is copied out because the one inside the writer ends with the destructor,
    // before the memory is released.
    const KvfAllocator allocator = writer->options.allocator;
    writer->~KvfWriter();
    allocator.release(allocator.context, writer);
}

KvfWriterFailure kvf_writer_last_failure(const KvfWriter* writer) {
    if (writer == nullptr) {
        KvfWriterFailure failure{};
        failure.status = KVF_INVALID_ARGUMENT;
        return failure;
    }
    return writer->failure;
}

KvfStatus kvf_writer_to_path(KvfWriter* writer, const char* path) {
    const KvfStatus status = check_stage(writer, stage_created);
    if (status != KVF_OK) return status;
    // An empty path is refused here like a null one, before the sink is touched.
    if (path == nullptr || path[0] == '\0') {
        return writer_fail(*writer, KVF_INVALID_ARGUMENT, KVF_FIELD_OUTPUT);
    }
    return output_opened(*writer, sink_open_path(writer->sink, writer->options.allocator, path));
}

KvfStatus kvf_writer_to_descriptor(KvfWriter* writer, int descriptor) {
    const KvfStatus status = check_stage(writer, stage_created);
    if (status != KVF_OK) return status;
    if (descriptor < 0) return writer_fail(*writer, KVF_INVALID_ARGUMENT, KVF_FIELD_OUTPUT);
    return output_opened(*writer,
                         sink_open_descriptor(writer->sink, writer->options.allocator, descriptor));
}

KvfStatus kvf_writer_to_callback(KvfWriter* writer, KvfWriteFunction write, void* context) {
    const KvfStatus status = check_stage(writer, stage_created);
    if (status != KVF_OK) return status;
    if (write == nullptr) return writer_fail(*writer, KVF_INVALID_ARGUMENT, KVF_FIELD_OUTPUT);
    return output_opened(*writer,
                         sink_open_callback(writer->sink, writer->options.allocator, write, context));
}

KvfStatus kvf_writer_set_image(KvfWriter* writer, const KvfWriteImage* image) {
    const KvfStatus status = check_stage(writer, stage_output);
    if (status != KVF_OK) return status;
    KvfWriter& w = *writer;
    // Must come before the fields are read; a null or misfit struct is reported against
    // KVF_FIELD_ORDER.
    if (image == nullptr || !struct_tail_is_zero(image, image->size, sizeof(KvfWriteImage))) {
        return writer_fail(w, KVF_INVALID_ARGUMENT, KVF_FIELD_ORDER);
    }
    const KvfWriteImage& i = *image;
    const uint32_t known_flags = KVF_WRITE_ROWS_STORED_ORDER | KVF_WRITE_PLAIN | KVF_WRITE_STAMP |
                                 KVF_WRITE_SCAN_LINE_TABLE;
    // Width and height go into 16-bit header fields, and zero is refused as well, so later code
    // may divide by the row size.
    if (i.width < 1 || i.width > 65535) return writer_fail(w, KVF_INVALID_ARGUMENT, KVF_FIELD_WIDTH);
    if (i.height < 1 || i.height > 65535) {
        return writer_fail(w, KVF_INVALID_ARGUMENT, KVF_FIELD_HEIGHT);
    }
    // Tells a bad type from a bad depth: a type that takes neither 8 nor 16 bits is blamed on the
    // type, otherwise the given depth is tested next.
    if (!depth_fits_type(i.image_type, 8) && !depth_fits_type(i.image_type, 16)) {
        return writer_fail(w, KVF_INVALID_ARGUMENT, KVF_FIELD_IMAGE_TYPE);
    }
    if (!depth_fits_type(i.image_type, i.pixel_depth)) {
        return writer_fail(w, KVF_INVALID_ARGUMENT, KVF_FIELD_PIXEL_DEPTH);
    }
    // The count shares a byte with first_pixel in descriptor_of and has its low four bits, hence
    // 15 at most.
    if (i.attribute_bits > 15) return writer_fail(w, KVF_INVALID_ARGUMENT, KVF_FIELD_ATTRIBUTE_BITS);
    if (i.first_pixel > KVF_TOP_RIGHT) {
        return writer_fail(w, KVF_INVALID_ARGUMENT, KVF_FIELD_FIRST_PIXEL);
    }
    if (i.x_origin > 65535 || i.y_origin > 65535) {
        return writer_fail(w, KVF_INVALID_ARGUMENT, KVF_FIELD_ORIGIN);
    }
    const bool plain = (i.flags & KVF_WRITE_PLAIN) != 0;
    // Unknown flags are refused rather than ignored. A plain file has no trailer, so a stamp or
    // scan-line table would have nowhere to go.
    if ((i.flags & ~known_flags) != 0 ||
        (plain && (i.flags & (KVF_WRITE_STAMP | KVF_WRITE_SCAN_LINE_TABLE)) != 0)) {
        return writer_fail(w, KVF_INVALID_ARGUMENT, KVF_FIELD_FLAGS);
    }
    // The struct is copied, so the caller's may go away. The stage moves on with it, which means
    // the image can be set once only.
    w.image = i;
    w.image.size = sizeof(KvfWriteImage);
    w.stage = stage_image;
    w.failure = KvfWriterFailure{};
    return KVF_OK;
}

KvfStatus kvf_writer_set_image_id(KvfWriter* writer, const void* id, size_t length) {
    const KvfStatus status = check_stage(writer, stage_image);
    if (status != KVF_OK) return status;
    // A null id is fine with length 0, which clears an id set before.
    if ((id == nullptr && length != 0) || length > sizeof writer->image_id) {
        return writer_fail(*writer, KVF_INVALID_ARGUMENT, KVF_FIELD_IMAGE_ID);
    }
    if (length != 0) std::memcpy(writer->image_id, id, length);
    writer->id_length = static_cast<uint8_t>(length);
    return KVF_OK;
}

KvfStatus kvf_writer_set_color_map(KvfWriter* writer, uint32_t origin, uint32_t length,
                                   uint32_t entry_size, KvfPixelFormat format, const void* entries,
                                   size_t bytes) {
    const KvfStatus status = check_stage(writer, stage_image);
    if (status != KVF_OK) return status;
    KvfWriter& w = *writer;
    // Bytes per given entry, with 0 marking a format that is not accepted for a map.
    const unsigned given = format == KVF_PIXELS_STORED ? (entry_size + 7) / 8
                           : format == KVF_PIXELS_RGB || format == KVF_PIXELS_RGBA
                               ? static_cast<unsigned>(format)
                               : 0;
    // The order matters: origin is bounded before 65536 - origin is formed, which would otherwise
    // wrap. With origin 65000 up to 536 entries fit. The byte count is compared in 64 bits so that
    // the product cannot overflow.
    if (length == 0 || length > 65535 || origin > 65535 || length > 65536 - origin || !entry_size_known(entry_size) ||
        given == 0 || entries == nullptr || bytes < uint64_t{length} * given) {
        return writer_fail(w, KVF_INVALID_ARGUMENT, KVF_FIELD_COLOR_MAP);
    }
    const size_t entry_bytes = (entry_size + 7) / 8;
    const uint64_t stored = uint64_t{length} * entry_bytes;
    if (stored > w.options.limits.max_table_bytes) {
        return writer_fail(w, KVF_LIMIT_EXCEEDED, KVF_FIELD_COLOR_MAP);
    }
    uint8_t* map = static_cast<uint8_t*>(writer_allocate(w, static_cast<size_t>(stored)));
    if (map == nullptr) return writer_fail(w, KVF_NO_MEMORY, KVF_FIELD_COLOR_MAP);
    if (format == KVF_PIXELS_STORED) {
        std::memcpy(map, entries, static_cast<size_t>(stored));
    } else {
        // Entries are converted to their stored form now, so write_header can put the map out as
        // it is.
        pixel_packer(entry_kind(entry_size), entry_size, given, false)(
            static_cast<const uint8_t*>(entries), length, map);
    }
    // The old map is released only after the new one is complete, so a failed call leaves the
    // earlier map in force.
    writer_release(w, w.map);
    w.map = map;
    w.has_map = true;
    w.map_origin = static_cast<uint16_t>(origin);
    w.map_length = length;
    w.map_entry_size = static_cast<uint8_t>(entry_size);
    return KVF_OK;
}

KvfStatus kvf_writer_set_extension(KvfWriter* writer, const KvfExtensionArea* extension) {
    const KvfStatus status = check_stage(writer, stage_image);
    if (status != KVF_OK) return status;
    KvfWriter& w = *writer;
    if (extension == nullptr || (w.image.flags & KVF_WRITE_PLAIN) != 0) {
        return writer_fail(w, KVF_INVALID_ARGUMENT, KVF_FIELD_EXTENSION);
    }
    const KvfExtensionArea& e = *extension;
    // The texts are checked before anything is copied, so a refused extension leaves the previous
    // one as it was.
    if (!text_fits(e.author_name)) {
        return writer_fail(w, KVF_INVALID_ARGUMENT, KVF_FIELD_AUTHOR_NAME);
    }
    for (uint32_t line = 0; line < KVF_COMMENT_LINES; ++line) {
        if (!text_fits(e.author_comments[line])) {
            // The index tells the caller which comment line lacks its terminator, counted from 0.
            return writer_fail(w, KVF_INVALID_ARGUMENT, KVF_FIELD_AUTHOR_COMMENTS, line);
        }
    }
    if (!text_fits(e.job_name)) return writer_fail(w, KVF_INVALID_ARGUMENT, KVF_FIELD_JOB_NAME);
    if (!text_fits(e.software_id)) {
        return writer_fail(w, KVF_INVALID_ARGUMENT, KVF_FIELD_SOFTWARE_ID);
    }
    w.extension = e;
    w.has_extension = true;
    return KVF_OK;
}

KvfStatus kvf_writer_set_color_correction(KvfWriter* writer, const uint16_t* entries) {
    const KvfStatus status = check_stage(writer, stage_image);
    if (status != KVF_OK) return status;
    if (entries == nullptr || (writer->image.flags & KVF_WRITE_PLAIN) != 0) {
        return writer_fail(*writer, KVF_INVALID_ARGUMENT, KVF_FIELD_COLOR_CORRECTION);
    }
    // Copies as many bytes as the member array holds: the caller must supply all 1024 entries, as
    // no length is passed.
    std::memcpy(writer->color_correction, entries, sizeof writer->color_correction);
    writer->has_color_correction = true;
    return KVF_OK;
}

KvfStatus kvf_writer_add_developer_entry(KvfWriter* writer, uint16_t tag, const void* bytes,
                                         size_t length) {
    const KvfStatus status = check_stage(writer, stage_image);
    if (status != KVF_OK) return status;
    KvfWriter& w = *writer;
    // The position this entry would take; it goes into a failure record so the caller can tell
    // which entry was refused.
    const uint32_t index = w.developer_count;
    if ((bytes == nullptr && length != 0) || (w.image.flags & KVF_WRITE_PLAIN) != 0) {
        return writer_fail(w, KVF_INVALID_ARGUMENT, KVF_FIELD_DEVELOPER_ENTRY, index);
    }
    // The directory stores its count in 16 bits and sizes in 32. developer_bytes never exceeds the
    // limit, because this test guards each addition, so the subtraction cannot wrap.
    if (index == 65535 || length > UINT32_MAX ||
        length > w.options.limits.max_table_bytes - w.developer_bytes) {
        return writer_fail(w, KVF_LIMIT_EXCEEDED, KVF_FIELD_DEVELOPER_ENTRY, index);
    }
    if (w.developer_count == w.developer_capacity) {
        // Doubling from 8 gives 8, 16, 32 and so on; the 65535-entry cap stops it at 65536.
        const uint32_t capacity = w.developer_capacity == 0 ? 8 : w.developer_capacity * 2;
        DeveloperBlock* grown = static_cast<DeveloperBlock*>(
            writer_allocate(w, size_t{capacity} * sizeof(DeveloperBlock)));
        if (grown == nullptr) {
            return writer_fail(w, KVF_NO_MEMORY, KVF_FIELD_DEVELOPER_ENTRY, index);
        }
        if (w.developer != nullptr) {
            std::memcpy(grown, w.developer, size_t{w.developer_count} * sizeof(DeveloperBlock));
        }
        writer_release(w, w.developer);
        w.developer = grown;
        w.developer_capacity = capacity;
    }
    // An empty entry keeps a null pointer and still gets its place in the directory.
    DeveloperBlock block{tag, static_cast<uint32_t>(length), nullptr};
    if (length != 0) {
        block.bytes = static_cast<uint8_t*>(writer_allocate(w, length));
        if (block.bytes == nullptr) {
            return writer_fail(w, KVF_NO_MEMORY, KVF_FIELD_DEVELOPER_ENTRY, index);
        }
        std::memcpy(block.bytes, bytes, length);
    }
    // The count grows only once the block is complete, so a failed allocation above leaves the
    // list unchanged, apart from spare capacity.
    w.developer[w.developer_count++] = block;
    w.developer_bytes += length;
    return KVF_OK;
}

KvfStatus kvf_writer_set_stamp(KvfWriter* writer, uint32_t width, uint32_t height,
                               KvfPixelFormat format, const void* pixels, size_t length) {
    const KvfStatus status = check_stage(writer, stage_image);
    if (status != KVF_OK) return status;
    KvfWriter& w = *writer;
    // With KVF_WRITE_STAMP the rows produce the stamp and begin_rows allocates it, so a given one
    // would be overwritten. Sides stop at 255 because the file holds each in one byte.
    if ((w.image.flags & (KVF_WRITE_PLAIN | KVF_WRITE_STAMP)) != 0 || width < 1 || width > 255 ||
        height < 1 || height > 255 || pixels == nullptr) {
        return writer_fail(w, KVF_INVALID_ARGUMENT, KVF_FIELD_STAMP);
    }
    // The layout is the image's; it is fixed for good at the first row.
    const PictureFields fields{static_cast<uint8_t>(w.image.image_type),
                               static_cast<uint8_t>(w.image.pixel_depth), 24, 0, 0};
    pixel_layout(fields, w.layout);
    const unsigned in_bytes = writer_input_bytes(w, format);
    const size_t count = size_t{width} * height;
    // Pixels are expected without padding between rows: a 64 by 48 stamp at 3 bytes a pixel needs
    // 9216 bytes.
    if (in_bytes == 0 || length < count * in_bytes) {
        return writer_fail(w, KVF_INVALID_ARGUMENT, KVF_FIELD_STAMP);
    }
    uint8_t* stamp = static_cast<uint8_t*>(writer_allocate(w, count * w.layout.pixel_bytes));
    if (stamp == nullptr) return writer_fail(w, KVF_NO_MEMORY, KVF_FIELD_STAMP);
    writer_pack_pixels(w, format, static_cast<const uint8_t*>(pixels), count, stamp);
    // As with the colour map, the earlier stamp survives until its replacement is packed.
    writer_release(w, w.stamp);
    w.stamp = stamp;
    w.has_stamp = true;
    w.stamp_width = width;
    w.stamp_height = height;
    return KVF_OK;
}
