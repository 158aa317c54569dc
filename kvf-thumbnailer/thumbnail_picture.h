// The thumbnail of an open KVF file: its image shrunk with the box filter
// while the rows are decoded one by one (the image is never held whole),
// or its postage stamp when the image cannot be decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <kvf/kvf.h>

// Bytes from malloc, so that a failed allocation is a status, not an
// exception.
struct HeapBytes {
    std::unique_ptr<uint8_t, void (*)(void*)> bytes{nullptr, std::free};
    size_t size = 0;
};

// Makes `block` hold at least `size` bytes (their values undefined).
bool heap_bytes_reserve(HeapBytes& block, size_t size);

// What making a thumbnail holds; reused from one picture to the next.
struct ThumbnailWork {
    HeapBytes row;    // one decoded row of the picture
    HeapBytes pixels; // the thumbnail: width x height straight R, G, B, A
};

// The most bytes a thumbnail may hold: the library's default limit on
// what is held at once.
constexpr uint64_t thumbnail_byte_limit = KVF_DEFAULT_LIMIT;

struct Thumbnail {
    uint32_t width;
    uint32_t height;
    const uint8_t* pixels; // width x height x 4 bytes, top row first; in the work
};

// How one picture (the image or the stamp) fared.
struct PictureAttempt {
    KvfStatus status;   // KVF_OK, or why no thumbnail was made of it
    KvfFailure failure; // the library's failure record when it said so
};

struct ThumbnailOutcome {
    bool made;
    KvfPicture picture;   // what the thumbnail shows
    PictureAttempt image; // always tried
    PictureAttempt stamp; // tried only when the image failed
};

// Shrinks one picture: its longer shown edge to at most `size`, the pixel
// aspect ratio of the extension area applied, never enlarged.
PictureAttempt shrink_picture(KvfReader* reader, KvfPicture picture, uint32_t size,
                              ThumbnailWork& work, Thumbnail& thumbnail);

// The image when it decodes whole; else the postage stamp, when the file
// has one that decodes.
ThumbnailOutcome make_thumbnail(KvfReader* reader, uint32_t size, ThumbnailWork& work,
                                Thumbnail& thumbnail);
