#include "reader/reading.h"
#include "kvf_reading.h"

// A cut header or ID reads as the same bytes padded with zeros; nothing is
// printed about it.
void read_kvf_header(const FileSource& file, FileInfo& info, ReadResult* failure) {
    note_read_failure(failure, read_header(file, info));
    note_read_failure(failure, read_image_id(file, info));
}
