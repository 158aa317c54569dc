/*
 * Re-encodes an open KVF file through libkvf's writer and puts the result at its destination.
 * copy_kvf_image checks that the picture and header can be read, then hands write_run_kvf a
 * CopyState and copy_file as the callback. write_run_kvf opens the destination, ties the writer to
 * its descriptor, runs the callback and finishes the file. Inside the callback the records are set
 * before the first row goes in. A `reported` flag travels along, so that a failure of the input,
 * already printed under its own name, is not printed again as a writer failure.
 */
#include "kvf_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "convert_image.h"
#include "format_text.h"

namespace {

// Reads the failure out of the writer, so it has to run before kvf_writer_close. A system error
// wins over the library status, which is named together with the field it concerns.
std::string writer_failure_text(const KvfWriter* writer) {
    const KvfWriterFailure failure = kvf_writer_last_failure(writer);
    std::string cause;
    if (failure.system_error != 0) {
        cause = system_error_text(failure.system_error);
    } else {
        cause = std::string(kvf_status_text(static_cast<KvfStatus>(failure.status))) + " (" +
                kvf_writer_field_name(static_cast<KvfWriterField>(failure.field)) + ")";
    }
    return "cannot write the KVF file: " + cause;
}

// The image type that stores the same pixels run-length or uncompressed.
uint32_t type_with_compression(uint32_t type, bool run_length) {
    // Run-length types lie 8 above their plain ones. Type 10 becomes 2 and then, with run_length,
    // 10 again; type 2 becomes 10 with it and stays 2 without, so a type already in the wanted
    // form is unchanged.
    const uint32_t plain = type >= 9 ? type - 8 : type;
    return run_length ? plain + 8 : plain;
}

// Carries copy_kvf_image's arguments through the callback's void pointer. It owns nothing and
// lives on that function's stack; entries_lost is read back there once the file is written.
struct CopyState {
    const FormatOptions* options;
    KvfReader* reader;
    const std::string* name;
    OutputRun* run;
    uint32_t entries_lost; // developer entries whose bytes cannot be read
};

// Sets everything that comes before the pixels. False with `reported` unset means the writer
// refused a record; an unreadable colour map is the input's failure and sets it. An unreadable
// stamp or developer entry does not stop the copy.
bool copy_records(CopyState& state, KvfWriter* writer, const KvfPictureInfo& info, bool& reported) {
    KvfReader* reader = state.reader;
    const FormatOptions& options = *state.options;
    const KvfHeader* header = kvf_header(reader);
    // Rounded up to whole bytes: a depth of 15 gives (15 + 7) / 8 = 2, a depth of 24 gives 3.
    const unsigned pixel_bytes = (header->pixel_depth + 7u) / 8u;
    KvfWriteImage image;
    kvf_write_image_init(&image);
    image.width = info.width;
    image.height = info.height;
    image.image_type = header->image_type;
    // With neither option the stored type is kept. Inside the branch rle alone decides, since rle
    // unset means that uncompressed was given.
    if (options.rle || options.uncompressed) {
        image.image_type = type_with_compression(header->image_type, options.rle);
    }
    image.pixel_depth = header->pixel_depth;
    // The low four bits of the descriptor are the attribute bit count: 0x28 gives 8.
    image.attribute_bits = header->image_descriptor & 0x0fu;
    image.first_pixel = kvf_first_pixel(header->image_descriptor);
    image.x_origin = header->x_origin;
    image.y_origin = header->y_origin;
    const uint32_t* offsets = nullptr;
    size_t offset_count = 0;
    // Only the table's presence is carried over. The offsets read here are not passed on; the flag
    // asks the writer for a table of its own.
    if (kvf_scan_line_table(reader, &offsets, &offset_count) == KVF_OK) {
        image.flags |= KVF_WRITE_SCAN_LINE_TABLE;
    }
    // The file's stamp is kept when it can be read; --stamp makes one
    // otherwise.
    KvfPictureInfo stamp{};
    // With --no-stamp the stamp is not even looked up, so stamp_pixels stays empty and no stamp is
    // copied below.
    const bool has_stamp =
        !options.no_stamp && kvf_picture_info(reader, KVF_PICTURE_STAMP, &stamp) == KVF_OK;
    std::vector<uint8_t> stamp_pixels;
    if (has_stamp) {
        // The size_t operand comes first so that the whole product is computed in size_t.
        stamp_pixels.resize(size_t{stamp.width} * stamp.height * pixel_bytes);
        if (kvf_decode(reader, KVF_PICTURE_STAMP, KVF_PIXELS_STORED, stamp_pixels.data(),
                       stamp_pixels.size(), nullptr) != KVF_OK) {
            // An empty vector stands for "no stamp to copy", so a stamp that fails to decode is
            // treated like a missing one and --stamp can still make one.
            stamp_pixels.clear();
        }
    }
    if (stamp_pixels.empty() && options.stamp) image.flags |= KVF_WRITE_STAMP;
    if (kvf_writer_set_image(writer, &image) != KVF_OK) return false;
    size_t id_length = 0;
    const uint8_t* id = kvf_image_id(reader, &id_length);
    if (id != nullptr && id_length > 0 &&
        kvf_writer_set_image_id(writer, id, id_length) != KVF_OK) {
        return false;
    }
    if (header->color_map_type == 1 && header->color_map_length > 0) {
        // Entries take whole bytes too: 256 entries of 15 bits need 256 * 2 = 512 bytes.
        const unsigned entry_bytes = (header->color_map_entry_size + 7u) / 8u;
        std::vector<uint8_t> entries(size_t{header->color_map_length} * entry_bytes);
        const KvfStatus status =
            kvf_decode_color_map(reader, KVF_PIXELS_STORED, entries.data(), entries.size());
        if (status != KVF_OK) {
            report_file(*state.run, *state.name, image_failure_text(reader, status));
            reported = true;
            return false;
        }
        if (kvf_writer_set_color_map(writer, header->color_map_origin, header->color_map_length,
                                     header->color_map_entry_size, KVF_PIXELS_STORED,
                                     entries.data(), entries.size()) != KVF_OK) {
            return false;
        }
    }
    const KvfExtensionArea* extension = kvf_extension(reader);
    if (extension != nullptr && kvf_writer_set_extension(writer, extension) != KVF_OK) return false;
    const uint16_t* correction = nullptr;
    if (kvf_color_correction_table(reader, &correction) == KVF_OK &&
        kvf_writer_set_color_correction(writer, correction) != KVF_OK) {
        return false;
    }
    if (!stamp_pixels.empty() &&
        kvf_writer_set_stamp(writer, stamp.width, stamp.height, KVF_PIXELS_STORED,
                             stamp_pixels.data(), stamp_pixels.size()) != KVF_OK) {
        return false;
    }
    uint32_t entries = 0;
    if (kvf_developer_entries(reader, &entries) == KVF_OK) {
        for (uint32_t i = 0; i < entries; ++i) {
            // Only bytes that lie in the file can be copied (and sized).
            KvfDeveloperEntry entry{};
            // A lost entry is counted and skipped rather than failing the copy; copy_kvf_image
            // turns the count into its warning.
            if (kvf_developer_entry(reader, i, &entry) != KVF_OK || entry.status != KVF_OK) {
                ++state.entries_lost;
                continue;
            }
            // An empty entry still gets a one-byte buffer, so that data() points at real storage;
            // entry.size, not the buffer's size, is what the writer is given.
            std::vector<uint8_t> bytes(entry.size != 0 ? entry.size : 1);
            if (kvf_developer_bytes(reader, i, bytes.data(), bytes.size()) != KVF_OK) {
                ++state.entries_lost;
                continue;
            }
            if (kvf_writer_add_developer_entry(writer, entry.tag, bytes.data(), entry.size) !=
                KVF_OK) {
                return false;
            }
        }
    }
    return true;
}

bool copy_file(void* context, KvfWriter* writer, bool& reported) {
    CopyState& state = *static_cast<CopyState*>(context);
    KvfReader* reader = state.reader;
    KvfPictureInfo info{};
    KvfStatus status = kvf_picture_info(reader, KVF_PICTURE_IMAGE, &info);
    // Decoding is started before any record is set, so an image that cannot be started fails as
    // the input's error with the writer still untouched.
    if (status == KVF_OK) status = kvf_decode_start(reader, KVF_PICTURE_IMAGE, KVF_PIXELS_STORED);
    if (status != KVF_OK) {
        report_file(*state.run, *state.name, image_failure_text(reader, status));
        reported = true;
        return false;
    }
    if (!copy_records(state, writer, info, reported)) return false;
    const KvfHeader* header = kvf_header(reader);
    // One row is held at a time, decoded and written in the stored pixel form, so the image's
    // height does not add to this buffer.
    std::vector<uint8_t> row(size_t{info.width} * ((header->pixel_depth + 7u) / 8u));
    for (uint32_t y = 0; y < info.height; ++y) {
        status = kvf_decode_row(reader, row.data(), row.size());
        if (status != KVF_OK) {
            report_file(*state.run, *state.name, image_failure_text(reader, status));
            reported = true;
            return false;
        }
        if (kvf_writer_write_rows(writer, KVF_PIXELS_STORED, row.data(), row.size(), 1) != KVF_OK) {
            return false;
        }
    }
    return true;
}

} // namespace

bool write_run_kvf(OutputRun& run, const std::string& name, const std::string& path,
                   const OutputTarget& target, const KvfFill& fill) {
    const bool to_standard_output = writes_standard_output(run);
    const std::string shown = to_standard_output ? standard_output_name : path;
    KvfWriter* writer = nullptr;
    if (kvf_writer_create(nullptr, &writer) != KVF_OK) {
        report_file(run, shown, "cannot write the KVF file: out of memory");
        return false;
    }
    OutputReplacement output{};
    int error = 0;
    const std::string prefix = std::string(".") + run.program;
    if (to_standard_output) {
        output.descriptor = STDOUT_FILENO;
    } else if (!begin_output_replacement(target, prefix.c_str(), run.file_mode, output, error)) {
        // An error of 0 means that no system call failed, and the cause is then taken from the
        // kind of target.
        report_file(run, path,
                    "cannot write the KVF file: " +
                        (error != 0 ? system_error_text(error) : output_cause(target)));
        kvf_writer_close(writer);
        return false;
    }
    bool reported = false;
    // The order matters: the descriptor is set before the callback hands over data, and the file
    // is finished only when the callback succeeded.
    bool ok = kvf_writer_to_descriptor(writer, output.descriptor) == KVF_OK &&
              fill.fill(fill.context, writer, reported) && kvf_writer_finish(writer) == KVF_OK;
    // Asked for while the writer is still open, and only when the callback has not already printed
    // the cause.
    if (!ok && !reported) report_file(run, shown, writer_failure_text(writer));
    kvf_writer_close(writer);
    // Standard output is neither closed nor renamed, and it is not noted as a written file.
    if (to_standard_output) return ok;
    // close runs even after a failure, so the descriptor is not leaked. Its own error can be a
    // delayed write error, and it is reported only when nothing failed before it.
    if (close(output.descriptor) != 0 && ok) {
        report_file(run, path, "cannot write the KVF file: " + system_error_text(errno));
        ok = false;
    }
    // Committed only after a clean close, so an incomplete file does not take the target's place.
    // A failed commit falls through to the discard below.
    if (ok && !commit_output_replacement(output, error)) {
        report_file(run, path, "cannot write the KVF file: " + system_error_text(error));
        ok = false;
    }
    if (!ok) {
        discard_output_replacement(output);
        return false;
    }
    note_output_written(run, name, path);
    return true;
}

bool copy_kvf_image(OutputRun& run, const FormatOptions& options, KvfReader* reader,
                    const std::string& name, const std::string& path, const OutputTarget& target,
                    bool quiet) {
    KvfPictureInfo info{};
    const KvfStatus status = kvf_picture_info(reader, KVF_PICTURE_IMAGE, &info);
    // A missing header with a good status is reported as KVF_PAST_END. Past this check the
    // callback uses the header without testing it.
    if (status != KVF_OK || kvf_header(reader) == nullptr) {
        report_file(run, name,
                    image_failure_text(reader, status != KVF_OK ? status : KVF_PAST_END));
        return false;
    }
    CopyState state{&options, reader, &name, &run, 0};
    if (!write_run_kvf(run, name, path, target, KvfFill{&state, copy_file})) return false;
    // Reached only when the output was written; the lost entries leave the result a success.
    if (state.entries_lost != 0 && !quiet) {
        report_file(run, name,
                    format_text("warning: %u developer entr%s whose bytes lie past the end of the "
                                "file left out",
                                unsigned{state.entries_lost},
                                state.entries_lost == 1 ? "y" : "ies"));
    }
    return true;
}
