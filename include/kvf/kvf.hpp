// libkvf 2 for C++17: a thin header-only layer over kvf.h.  A Reader and a
// Writer close themselves; texts come as std::string_view, lists as spans; nothing throws:
// every result carries its KvfStatus.
#ifndef KVF_KVF_HPP
#define KVF_KVF_HPP

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "kvf.h"

namespace kvf {

// A view of `size` elements owned by the reader.
template <typename T>
class Span {
public:
    constexpr Span() noexcept = default;
    constexpr Span(T* data, std::size_t size) noexcept : data_(data), size_(size) {}
    constexpr T* data() const noexcept { return data_; }
    constexpr std::size_t size() const noexcept { return size_; }
    constexpr bool empty() const noexcept { return size_ == 0; }
    constexpr T& operator[](std::size_t index) const noexcept { return data_[index]; }
    constexpr T* begin() const noexcept { return data_; }
    constexpr T* end() const noexcept { return data_ + size_; }

private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
};

// A value with the status of the call that gave it; the value is its
// default unless the status is KVF_OK (or, for tables, KVF_PAST_END).
template <typename T>
struct Result {
    KvfStatus status;
    T value;
    explicit operator bool() const noexcept { return status == KVF_OK; }
};

struct PictureSize {
    std::uint32_t width;
    std::uint32_t height;
};

inline std::string_view status_text(KvfStatus status) noexcept { return kvf_status_text(status); }
inline std::string_view verdict_name(KvfVerdict verdict) noexcept {
    return kvf_verdict_name(verdict);
}
inline std::string_view severity_name(KvfSeverity severity) noexcept {
    return kvf_severity_name(severity);
}
inline std::string_view problem_code_name(KvfProblemCode code) noexcept {
    return kvf_problem_code_name(code);
}
inline std::string_view area_name(KvfAreaKind kind) noexcept { return kvf_area_name(kind); }
inline std::string_view image_type_name(std::uint8_t image_type) noexcept {
    return kvf_image_type_name(image_type);
}

// A record's text field: its bytes up to the first zero, or all of them.
template <std::size_t N>
std::string_view text(const char (&field)[N]) noexcept {
    std::size_t length = 0;
    while (length < N && field[length] != '\0') ++length;
    return std::string_view(field, length);
}

class Reader {
public:
    Reader() noexcept = default;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    Reader(Reader&& other) noexcept
        : reader_(std::exchange(other.reader_, nullptr)), status_(other.status_) {}
    Reader& operator=(Reader&& other) noexcept {
        if (this != &other) {
            kvf_close(reader_);
            reader_ = std::exchange(other.reader_, nullptr);
            status_ = other.status_;
        }
        return *this;
    }
    ~Reader() { kvf_close(reader_); }

    // Each opens and scans; status() tells how it went.  Null options: the
    // defaults.  After a failed open the reader still tells the problems.
    static Reader open_path(const char* path, const KvfOptions* options = nullptr) noexcept {
        Reader r(options);
        if (r.reader_ != nullptr) r.status_ = kvf_open_path(r.reader_, path);
        return r;
    }
    static Reader open_descriptor(int descriptor, const KvfOptions* options = nullptr) noexcept {
        Reader r(options);
        if (r.reader_ != nullptr) r.status_ = kvf_open_descriptor(r.reader_, descriptor);
        return r;
    }
    static Reader open_memory(const void* data, std::size_t length,
                              const KvfOptions* options = nullptr) noexcept {
        Reader r(options);
        if (r.reader_ != nullptr) r.status_ = kvf_open_memory(r.reader_, data, length);
        return r;
    }

    // The status of the open (or of the reader's creation).
    KvfStatus status() const noexcept { return status_; }
    explicit operator bool() const noexcept { return status_ == KVF_OK; }
    // The C handle, for the calls this layer does not wrap; null when the
    // reader could not be created.
    KvfReader* get() const noexcept { return reader_; }
    KvfFailure last_failure() const noexcept { return kvf_last_failure(reader_); }

    std::string_view path() const noexcept {
        const char* name = kvf_path(reader_);
        return name != nullptr ? std::string_view(name) : std::string_view();
    }
    std::uint64_t file_size() const noexcept { return kvf_file_size(reader_); }
    // The file's bytes from `offset` into `bytes`: how many were read.
    Result<std::size_t> read_bytes(std::uint64_t offset, Span<std::uint8_t> bytes) noexcept {
        std::size_t got = 0;
        const KvfStatus status = kvf_read_bytes(reader_, offset, bytes.data(), bytes.size(), &got);
        return {status, got};
    }
    bool extended() const noexcept { return kvf_is_extended(reader_) != 0; }

    Span<const KvfArea> areas() const noexcept {
        return Span<const KvfArea>(kvf_area(reader_, 0), kvf_area_count(reader_));
    }
    Span<const KvfProblem> problems() const noexcept {
        return Span<const KvfProblem>(kvf_problem(reader_, 0), kvf_problem_count(reader_));
    }
    KvfVerdict verdict() const noexcept { return kvf_verdict(reader_); }

    const KvfHeader* header() const noexcept { return kvf_header(reader_); }
    const KvfFooter* footer() const noexcept { return kvf_footer(reader_); }
    const KvfExtensionArea* extension() const noexcept { return kvf_extension(reader_); }
    std::string_view image_id() const noexcept {
        std::size_t length = 0;
        const std::uint8_t* id = kvf_image_id(reader_, &length);
        return id != nullptr ? std::string_view(reinterpret_cast<const char*>(id), length)
                             : std::string_view();
    }
    Result<PictureSize> stamp_size() const noexcept {
        PictureSize size{0, 0};
        const KvfStatus status = kvf_stamp_size(reader_, &size.width, &size.height);
        return {status, size};
    }
    Result<std::uint32_t> developer_entries() const noexcept {
        std::uint32_t entries = 0;
        const KvfStatus status = kvf_developer_entries(reader_, &entries);
        return {status, entries};
    }
    Result<Span<const std::uint16_t>> color_correction_table() noexcept {
        const std::uint16_t* entries = nullptr;
        const KvfStatus status = kvf_color_correction_table(reader_, &entries);
        return {status, Span<const std::uint16_t>(entries, entries != nullptr ? 1024 : 0)};
    }
    Result<Span<const std::uint32_t>> scan_line_table() noexcept {
        const std::uint32_t* offsets = nullptr;
        std::size_t count = 0;
        const KvfStatus status = kvf_scan_line_table(reader_, &offsets, &count);
        return {status, Span<const std::uint32_t>(offsets, count)};
    }

    // Decoding (see kvf.h).
    Result<KvfPictureInfo> picture_info(KvfPicture picture) noexcept {
        KvfPictureInfo info{};
        const KvfStatus status = kvf_picture_info(reader_, picture, &info);
        return {status, info};
    }
    KvfStatus decode(KvfPicture picture, KvfPixelFormat format, Span<std::uint8_t> pixels,
                     KvfDecodeWarnings* warnings = nullptr) noexcept {
        return kvf_decode(reader_, picture, format, pixels.data(), pixels.size(), warnings);
    }
    KvfStatus decode_start(KvfPicture picture, KvfPixelFormat format) noexcept {
        return kvf_decode_start(reader_, picture, format);
    }
    KvfStatus decode_row(Span<std::uint8_t> row) noexcept {
        return kvf_decode_row(reader_, row.data(), row.size());
    }
    KvfDecodeWarnings decode_warnings() const noexcept { return kvf_decode_warnings(reader_); }

private:
    explicit Reader(const KvfOptions* options) noexcept { status_ = kvf_create(options, &reader_); }

    KvfReader* reader_ = nullptr;
    KvfStatus status_ = KVF_INVALID_ARGUMENT;
};

// Makes one file (see kvf.h's "Writing"): made on its output, then the
// image, the records, the rows, finish().  Destroyed before finish(), it
// leaves nothing at its path.
class Writer {
public:
    Writer() noexcept = default;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    Writer(Writer&& other) noexcept
        : writer_(std::exchange(other.writer_, nullptr)), status_(other.status_) {}
    Writer& operator=(Writer&& other) noexcept {
        if (this != &other) {
            kvf_writer_close(writer_);
            writer_ = std::exchange(other.writer_, nullptr);
            status_ = other.status_;
        }
        return *this;
    }
    ~Writer() { kvf_writer_close(writer_); }

    // Each makes a writer on its output; status() tells how it went.
    static Writer to_path(const char* path, const KvfOptions* options = nullptr) noexcept {
        Writer w(options);
        if (w.writer_ != nullptr) w.status_ = kvf_writer_to_path(w.writer_, path);
        return w;
    }
    static Writer to_descriptor(int descriptor, const KvfOptions* options = nullptr) noexcept {
        Writer w(options);
        if (w.writer_ != nullptr) w.status_ = kvf_writer_to_descriptor(w.writer_, descriptor);
        return w;
    }
    static Writer to_callback(KvfWriteFunction write, void* context,
                              const KvfOptions* options = nullptr) noexcept {
        Writer w(options);
        if (w.writer_ != nullptr) w.status_ = kvf_writer_to_callback(w.writer_, write, context);
        return w;
    }

    // The status of the writer's making and output.
    KvfStatus status() const noexcept { return status_; }
    explicit operator bool() const noexcept { return status_ == KVF_OK; }
    KvfWriter* get() const noexcept { return writer_; }
    KvfWriterFailure last_failure() const noexcept { return kvf_writer_last_failure(writer_); }
    // The name of the field the last failure names ("width", "output", ...).
    std::string_view failed_field() const noexcept {
        return kvf_writer_field_name(static_cast<KvfWriterField>(last_failure().field));
    }

    KvfStatus set_image(const KvfWriteImage& image) noexcept {
        return kvf_writer_set_image(writer_, &image);
    }
    KvfStatus set_image_id(std::string_view id) noexcept {
        return kvf_writer_set_image_id(writer_, id.data(), id.size());
    }
    KvfStatus set_color_map(std::uint32_t origin, std::uint32_t length, std::uint32_t entry_size,
                            KvfPixelFormat format, Span<const std::uint8_t> entries) noexcept {
        return kvf_writer_set_color_map(writer_, origin, length, entry_size, format,
                                        entries.data(), entries.size());
    }
    KvfStatus set_extension(const KvfExtensionArea& extension) noexcept {
        return kvf_writer_set_extension(writer_, &extension);
    }
    // 1024 values: 256 entries of A, R, G, B.
    KvfStatus set_color_correction(Span<const std::uint16_t> entries) noexcept {
        if (entries.size() < 1024) return kvf_writer_set_color_correction(writer_, nullptr);
        return kvf_writer_set_color_correction(writer_, entries.data());
    }
    KvfStatus set_stamp(std::uint32_t width, std::uint32_t height, KvfPixelFormat format,
                        Span<const std::uint8_t> pixels) noexcept {
        return kvf_writer_set_stamp(writer_, width, height, format, pixels.data(), pixels.size());
    }
    KvfStatus add_developer_entry(std::uint16_t tag, Span<const std::uint8_t> bytes) noexcept {
        return kvf_writer_add_developer_entry(writer_, tag, bytes.data(), bytes.size());
    }
    KvfStatus write_rows(KvfPixelFormat format, Span<const std::uint8_t> pixels,
                         std::uint32_t rows) noexcept {
        return kvf_writer_write_rows(writer_, format, pixels.data(), pixels.size(), rows);
    }
    KvfStatus finish() noexcept { return kvf_writer_finish(writer_); }

private:
    explicit Writer(const KvfOptions* options) noexcept {
        status_ = kvf_writer_create(options, &writer_);
    }

    KvfWriter* writer_ = nullptr;
    KvfStatus status_ = KVF_INVALID_ARGUMENT;
};

} // namespace kvf

#endif // KVF_KVF_HPP
