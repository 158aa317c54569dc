/*
 * Drives a KvfWriter from an image description, optional records and pixel rows into a byte
 * vector, and reads such a vector back through a KvfReader. Writing runs in a fixed order: create,
 * output callback, image, records, rows, finish, close. One status carries the first failure past
 * the remaining steps, so the writer is still closed. ReadBack opens its reader on its own copy of
 * the bytes, and decode sizes its buffer from what that reader reports.
 */
#include "writer_support.h"

#include <gtest/gtest.h>

int append_to_bytes(void* context, const void* data, size_t length) {
    // The context is the `file` vector that write_to_memory registers along with this callback.
    Bytes& bytes = *static_cast<Bytes*>(context);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + length);
    return 0;
}

KvfStatus write_to_memory(const KvfWriteImage& image, const WriteRecords& records,
                          KvfPixelFormat format, const Bytes& rows, Bytes& file,
                          KvfWriterFailure* failure, const KvfOptions* options) {
    // The callback only appends, so a vector used before would otherwise keep its old bytes in
    // front of the new file.
    file.clear();
    KvfWriter* writer = nullptr;
    KvfStatus status = kvf_writer_create(options, &writer);
    // No writer exists on this path, so `*failure` keeps whatever the caller put there.
    if (status != KVF_OK) return status;
    status = kvf_writer_to_callback(writer, append_to_bytes, &file);
    if (status == KVF_OK) status = kvf_writer_set_image(writer, &image);
    if (status == KVF_OK && !records.image_id.empty()) {
        status = kvf_writer_set_image_id(writer, records.image_id.data(), records.image_id.size());
    }
    if (status == KVF_OK && records.with_map) {
        status = kvf_writer_set_color_map(writer, records.map_origin, records.map_length,
                                          records.map_entry_size, KVF_PIXELS_STORED,
                                          records.map.data(), records.map.size());
    }
    if (status == KVF_OK && records.with_extension) {
        status = kvf_writer_set_extension(writer, &records.extension);
    }
    if (status == KVF_OK && records.with_color_correction) {
        status = kvf_writer_set_color_correction(writer, records.color_correction.data());
    }
    for (const auto& entry : records.developer) {
        if (status == KVF_OK) {
            status = kvf_writer_add_developer_entry(writer, entry.first, entry.second.data(),
                                                    entry.second.size());
        }
    }
    if (status == KVF_OK) {
        status = kvf_writer_write_rows(writer, format, rows.data(), rows.size(), image.height);
    }
    if (status == KVF_OK) status = kvf_writer_finish(writer);
    // The failure is copied while the writer still exists; after the close there is nothing left
    // to ask.
    if (failure != nullptr) *failure = kvf_writer_last_failure(writer);
    kvf_writer_close(writer);
    return status;
}

ReadBack::ReadBack(const Bytes& file) : bytes(file) {
    EXPECT_EQ(kvf_create(nullptr, &reader), KVF_OK);
    // Opens the member, not the parameter, so the reader's memory lasts as long as the object. A
    // failed open is kept in open_status for the test to judge.
    open_status = kvf_open_memory(reader, bytes.data(), bytes.size());
}

ReadBack::~ReadBack() { kvf_close(reader); }

Bytes ReadBack::decode(KvfPicture picture, KvfPixelFormat format) {
    KvfPictureInfo info{};
    if (kvf_picture_info(reader, picture, &info) != KVF_OK) return {};
    // Stored pixels take whole bytes: a depth of 15 gives (15 + 7) / 8 = 2. For the other formats
    // the enumerator's value serves as the byte count.
    const size_t layout_bytes =
        format == KVF_PIXELS_STORED ? (kvf_header(reader)->pixel_depth + 7u) / 8u : static_cast<unsigned>(format);
    Bytes pixels(size_t{info.width} * info.height * layout_bytes);
    if (kvf_decode(reader, picture, format, pixels.data(), pixels.size(), nullptr) != KVF_OK) {
        return {};
    }
    return pixels;
}

std::string problem_text(const KvfReader* reader) {
    std::string text;
    for (size_t i = 0; i < kvf_problem_count(reader); ++i) {
        const KvfProblem* p = kvf_problem(reader, i);
        text += std::string(kvf_problem_code_name(static_cast<KvfProblemCode>(p->code))) + ": " +
                p->message + "\n";
    }
    return text;
}
