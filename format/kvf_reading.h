// Reading the header, footer, extension area and tables of a KVF file into
// its KvfFileInfo.  Each failure prints its own message and is skipped.
#pragma once

#include <cstdint>
#include <cstdio>

#include "kvf/records.h"

void read_kvf_header(FILE* file, KvfFileInfo& info);
// -1 when the seek failed, 0 for a plain file, 1 for an extended file.
int probe_kvf_footer(FILE* file, uint32_t file_size, KvfFileInfo& info);
int read_kvf_extension(FILE* file, KvfFileInfo& info, bool load_tables);
int load_color_correction_table(FILE* file, KvfFileInfo& info);
int load_scan_line_table(FILE* file, KvfFileInfo& info);
void free_kvf_tables(KvfFileInfo& info);
