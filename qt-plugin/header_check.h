// Whether a device's bytes can be a KVF file.  The format has no magic
// number, so the first 18 bytes must make a plausible header (as the
// Pillow plugin judges one), and a device reached by content alone must
// show more: a file named with one of the five extensions, else (a buffer,
// a socket, another name) the version 2.0 footer's signature at its end
// or, for an uncompressed plain file, exactly the length the header gives.
#pragma once

#include <QIODevice>

// The header's plausibility alone: enough once the format was named.
bool kvf_header_plausible(QIODevice* device);

// The header's plausibility and the evidence above: for telling a KVF
// file among others.
bool kvf_device_looks_like_kvf(QIODevice* device);
