#include "reader/reading.h"
#include "kvf_reading.h"

// A cut header or ID reads as the same bytes padded with zeros; nothing is
// printed about it.
void read_kvf_header(const KvfSource& file, KvfFileInfo& info, KvfResult* failure) {
    note_read_failure(failure, kvf_read_header(file, info));
    note_read_failure(failure, kvf_read_image_id(file, info));
}
