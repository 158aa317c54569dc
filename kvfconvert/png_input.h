// A PNG converted to KVF: grey as type 3/11 at 8 bits, RGB at 24 bits,
// alpha (grey or colour) at 32 bits with 8 attribute bits, a palette as
// type 1/9 with the palette as the colour map (32-bit entries with tRNS);
// 16-bit samples reduced to 8 with one warning; interlaced images held
// whole.  The text keywords, pHYs and gAMA come back into the fields
// kvfconvert writes them from.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "kvf/kvf.h"
#include "output_format.h"
#include "output_run.h"
#include "output_target.h"

// Converts the PNG open as `input` (read from its start); its warnings
// only when not `quiet`.
bool convert_png(OutputRun& run, const FormatOptions& options, FILE* input, const std::string& name,
                 const std::string& path, const OutputTarget& target, bool quiet);

// The PNG text keywords as KVF fields, each cut at a UTF-8 boundary to its
// field with a warning in `warnings` (one line each) naming the field.
struct PngTextFields {
    KvfExtensionArea extension; // author, comments, date, software, job name
    bool has_fields;            // one of them was set
    std::string image_id;       // from Description, at most 255 bytes
};

// Takes one text chunk (`keyword`, its bytes).
void take_png_text(const char* keyword, const char* text, size_t length, PngTextFields& fields,
                   std::string& warnings);

// The nearest fraction numerator / denominator to `value` with both terms
// from 1 to 65535; false when the value is not positive and finite.
bool nearest_fraction(double value, uint16_t& numerator, uint16_t& denominator);

// A date and time in ISO 8601 ("2024-05-06T07:08:09", a space for the T,
// seconds optional, any zone after it ignored) or RFC 1123 ("Mon, 06 May
// 2024 07:08:09 GMT") into the extension's save fields; false when it is
// neither.
bool take_creation_time(const std::string& text, KvfExtensionArea& extension);
