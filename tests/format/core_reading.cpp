/*
 * Runs the reader's calls over a file source and turns their statuses and values into text that
 * tests can compare. read_everything fills one CoreReading step by step, and the calls share its
 * FileInfo. The text is written before the tables are freed, because describe_values reads through
 * their pointers. SourcesOf puts the same bytes behind a memory, a descriptor and a stream source,
 * and owns the buffer and the two open files they depend on.
 */
#include "core_reading.h"

#include <cstdlib>
#include <sstream>

#include "kvf_builder.h"

namespace {

FILE* stream_of(const std::vector<uint8_t>& bytes) {
    FILE* file = open_bytes(bytes);
    // Reads through the descriptor bypass the stdio buffer, so anything still waiting there must
    // reach the file first.
    std::fflush(file);
    return file;
}

void put(std::ostringstream& out, const char* name, const ReadResult& result) {
    out << name << ": " << kvf_status_text(result.status) << " at " << result.offset << " errno "
        << result.system_error << "\n";
}

void put_text(std::ostringstream& out, const char* name, const char* text, size_t width) {
    out << name << ":";
    // The full width is written, bytes after a terminator included, so stray data there shows up
    // in a comparison. Going through uint8_t makes a byte such as 0xE9 print as 233 on platforms
    // where char is signed.
    for (size_t i = 0; i < width; ++i) out << ' ' << unsigned{static_cast<uint8_t>(text[i])};
    out << "\n";
}

void describe_values(std::ostringstream& out, const CoreReading& r) {
    const KvfHeader& h = r.info.header;
    // One-byte fields are widened to unsigned, as a stream would otherwise print them as
    // characters.
    out << "header: " << unsigned{h.id_length} << ' ' << unsigned{h.color_map_type} << ' '
        << unsigned{h.image_type} << ' ' << h.color_map_origin << ' ' << h.color_map_length << ' '
        << unsigned{h.color_map_entry_size} << ' ' << h.x_origin << ' ' << h.y_origin << ' '
        << h.width << ' ' << h.height << ' ' << unsigned{h.pixel_depth} << ' '
        << unsigned{h.image_descriptor} << "\n";
    put_text(out, "image id", reinterpret_cast<const char*>(r.info.image_id), 256);
    const KvfFooter& f = r.info.footer;
    out << "footer: " << f.extension_offset << ' ' << f.developer_offset << ' ' << r.extended
        << "\n";
    put_text(out, "signature", f.signature, sizeof f.signature);
    const ExtensionInfo& e = r.info.extension;
    out << "extension size: " << e.extension_size << "\n";
    put_text(out, "author", e.author_name, KVF_SHORT_TEXT);
    for (const auto& line : e.author_comments) put_text(out, "comment", line, KVF_LONG_TEXT);
    out << "saved: " << e.save_month << ' ' << e.save_day << ' ' << e.save_year << ' '
        << e.save_hour << ' ' << e.save_minute << ' ' << e.save_second << "\n";
    put_text(out, "job", e.job_name, KVF_SHORT_TEXT);
    out << "job time: " << e.job_hours << ' ' << e.job_minutes << ' ' << e.job_seconds << "\n";
    put_text(out, "software", e.software_id, KVF_SHORT_TEXT);
    out << "version: " << e.software_version << ' ' << int{e.software_version_letter} << "\n";
    out << "key, ratios: " << e.key_color << ' ' << e.aspect_numerator << ' '
        << e.aspect_denominator << ' ' << e.gamma_numerator << ' ' << e.gamma_denominator << "\n";
    out << "offsets: " << e.color_correction_offset << ' ' << e.postage_stamp_offset << ' '
        << e.scan_line_offset << " alpha " << unsigned{e.alpha_attribute} << "\n";
    out << "stamp: " << unsigned{e.stamp_width} << ' ' << unsigned{e.stamp_height} << "\n";
    // A missing table is written as "none", which keeps it apart from a table full of zeros. Each
    // entry has four values.
    out << "color correction table:";
    if (e.color_correction_table == nullptr)
        out << " none";
    else
        for (int i = 0; i < color_entries * 4; ++i) out << ' ' << e.color_correction_table[i];
    out << "\nscan line table:";
    if (e.scan_line_table == nullptr)
        out << " none";
    else
        for (unsigned i = 0; i < h.height; ++i) out << ' ' << e.scan_line_table[i];
    out << "\ndeveloper entries: " << r.developer_entries << "\n";
}

} // namespace

SourcesOf::SourcesOf(const std::vector<uint8_t>& bytes) : bytes_(bytes) {
    // The memory source reads from the member copy, so the caller's vector may go away after
    // construction.
    memory_ = source_from_memory(bytes_.data(), bytes_.size());
    // Each of the two gets an open file of its own, so moving the position of one does not disturb
    // the other.
    descriptor_file_ = stream_of(bytes_);
    stream_file_ = stream_of(bytes_);
    if (source_from_descriptor(descriptor_, fileno(descriptor_file_)).status != KVF_OK ||
        source_from_stream(stream_, stream_file_).status != KVF_OK) {
        // A constructor has no status to return, so a source that cannot be opened ends the test
        // process.
        std::abort();
    }
}

SourcesOf::~SourcesOf() {
    // The descriptor belongs to this stream, so closing the stream also ends the descriptor
    // source.
    std::fclose(descriptor_file_);
    std::fclose(stream_file_);
}

std::vector<SourcesOf::Named> SourcesOf::all() const {
    // The list holds copies of the sources, but they still refer to this object's buffer and files
    // and must not outlive it.
    return {{"memory", memory_}, {"descriptor", descriptor_}, {"stream", stream_}};
}

std::string describe_statuses(const CoreReading& r) {
    std::ostringstream out;
    put(out, "header", r.header);
    put(out, "image id", r.image_id);
    put(out, "footer", r.footer);
    put(out, "extension", r.extension);
    put(out, "stamp", r.stamp);
    put(out, "color correction", r.color_correction);
    put(out, "scan lines", r.scan_lines);
    put(out, "developer", r.developer);
    return out.str();
}

std::string read_everything(const FileSource& source, const ForcedFooter& forced,
                            CoreReading* reading) {
    CoreReading r;
    r.header = read_header(source, r.info);
    r.image_id = read_image_id(source, r.info);
    r.footer = probe_footer(source, r.info, r.extended);
    // This has to come after probe_footer, which fills the footer, and before read_extension and
    // the later calls, which work from the same info. Both offsets are replaced together.
    if (forced.force) {
        r.info.footer.extension_offset = forced.extension_offset;
        r.info.footer.developer_offset = forced.developer_offset;
    }
    r.extension = read_extension(source, r.info);
    r.stamp = read_stamp_size(source, r.info);
    r.color_correction = load_color_correction(source, r.info);
    r.scan_lines = load_scan_lines(source, r.info);
    r.developer = read_developer_count(source, r.info, r.developer_entries);

    std::ostringstream out;
    out << describe_statuses(r);
    describe_values(out, r);
    free_tables(r.info);
    // The copy is taken after free_tables, so the caller must take table contents from the
    // returned text and not from the reading.
    if (reading != nullptr) *reading = r;
    return out.str();
}
