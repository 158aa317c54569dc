// The second section of the report: the extension area of an extended file
// with its tables and the postage stamp's size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "reader/records.h"

void print_extension_report(const FileInfo& info);
// The month's name, or "Month Error" outside 1..12; no line end.
void print_month(uint16_t month);
void print_color_correction_table(const FileInfo& info);
void print_scan_line_table(const FileInfo& info);
// True when the text (up to its first zero byte, at most `width` bytes) is
// empty or only spaces and tabs.
bool is_blank_text(const char* text, size_t width);
// The line that describes the alpha attribute against the descriptor.
void print_alpha_attribute(uint8_t alpha_attribute, uint8_t image_descriptor);
