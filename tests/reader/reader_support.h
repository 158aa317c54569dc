// What the reader tests share: a reader opened on bytes, and the reader's
// findings as comparable values.
#pragma once

#include <kvf/kvf.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ReaderCloser {
    void operator()(KvfReader* reader) const { kvf_close(reader); }
};
using ReaderHandle = std::unique_ptr<KvfReader, ReaderCloser>;

// A reader with these options (null: the defaults), not yet open.
ReaderHandle make_reader(const KvfOptions* options = nullptr);
// A reader opened on the bytes in memory; the bytes must outlive it.
ReaderHandle reader_on_bytes(const std::vector<uint8_t>& bytes,
                             const KvfOptions* options = nullptr);

// "error image-id-past-end: the image ID ..." for each problem, in order.
std::vector<std::string> problem_lines(const KvfReader* reader);
// "postage-stamp 3150+14 ok" for each area, in order.
std::vector<std::string> area_lines(const KvfReader* reader);
// Everything a scan gives, as one text: problems, areas, verdict, records.
std::string scan_summary(const KvfReader* reader);
