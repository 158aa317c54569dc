/*
 * Opens readers for the tests and turns what they hold into plain strings. A reader is created
 * first, then opened on a byte vector, and the text helpers read it only through a const pointer.
 * Failures of create and open are recorded with EXPECT_EQ, which lets the test run on, so a caller
 * can get an empty handle or a reader whose open failed.
 */
#include "reader_support.h"

#include <gtest/gtest.h>

#include <cstring>

ReaderHandle make_reader(const KvfOptions* options) {
    // The pointer starts null, so if creation fails without setting it the handle is empty and its
    // closer does not run, since unique_ptr skips the deleter for null.
    KvfReader* reader = nullptr;
    EXPECT_EQ(kvf_create(options, &reader), KVF_OK);
    return ReaderHandle(reader);
}

ReaderHandle reader_on_bytes(const std::vector<uint8_t>& bytes, const KvfOptions* options) {
    ReaderHandle reader = make_reader(options);
    if (reader) {
        EXPECT_EQ(kvf_open_memory(reader.get(), bytes.data(), bytes.size()), KVF_OK);
    }
    return reader;
}

std::vector<std::string> problem_lines(const KvfReader* reader) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < kvf_problem_count(reader); ++i) {
        const KvfProblem* p = kvf_problem(reader, i);
        lines.push_back(std::string(kvf_severity_name(static_cast<KvfSeverity>(p->severity))) +
                        " " + kvf_problem_code_name(static_cast<KvfProblemCode>(p->code)) + ": " +
                        p->message);
    }
    return lines;
}

std::vector<std::string> area_lines(const KvfReader* reader) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < kvf_area_count(reader); ++i) {
        const KvfArea* a = kvf_area(reader, i);
        lines.push_back(std::string(kvf_area_name(static_cast<KvfAreaKind>(a->kind))) + " " +
                        std::to_string(a->offset) + "+" + std::to_string(a->length) + " " +
                        kvf_status_text(static_cast<KvfStatus>(a->status)));
    }
    return lines;
}

std::string scan_summary(const KvfReader* reader) {
    std::string text;
    for (const std::string& line : problem_lines(reader)) text += line + "\n";
    for (const std::string& line : area_lines(reader)) text += line + "\n";
    text += std::string("verdict ") + kvf_verdict_name(kvf_verdict(reader)) + "\n";
    text += "size " + std::to_string(kvf_file_size(reader)) + ", extended " +
            std::to_string(kvf_is_extended(reader)) + "\n";
    // Header, footer, extension and ID lines appear only when the reader returns a record, so an
    // absent record shows as a missing line.
    if (const KvfHeader* h = kvf_header(reader)) {
        text += "header " + std::to_string(h->image_type) + " " + std::to_string(h->width) + "x" +
                std::to_string(h->height) + "\n";
    }
    if (const KvfFooter* f = kvf_footer(reader)) {
        text += "footer " + std::to_string(f->extension_offset) + " " +
                std::to_string(f->developer_offset) + "\n";
    }
    if (const KvfExtensionArea* e = kvf_extension(reader)) {
        text += "extension " + std::to_string(e->extension_size) + " " +
                std::to_string(e->postage_stamp_offset) + "\n";
    }
    size_t id_length = 0;
    if (const uint8_t* id = kvf_image_id(reader, &id_length)) {
        // The length goes with the pointer, so a zero byte inside the ID stays in the text rather
        // than ending it.
        text += "id " + std::string(reinterpret_cast<const char*>(id), id_length) + "\n";
    }
    // The sizes start at zero and the status is printed beside them, so the stamp and developer
    // lines appear whatever the status.
    uint32_t width = 0, height = 0, entries = 0;
    const KvfStatus stamp = kvf_stamp_size(reader, &width, &height);
    text += std::string("stamp ") + kvf_status_text(stamp) + " " + std::to_string(width) + "x" +
            std::to_string(height) + "\n";
    const KvfStatus developer = kvf_developer_entries(reader, &entries);
    text += std::string("developer ") + kvf_status_text(developer) + " " + std::to_string(entries) +
            "\n";
    return text;
}
