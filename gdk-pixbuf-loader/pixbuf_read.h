// A KVF file decoded through libkvf into a GdkPixbuf: RGB, or RGBA when the
// image has alpha (grey images are given as RGB), row by row; the file's
// texts as the options "tEXt::Author", ... that GdkPixbuf's PNG loader
// sets.  Every failure is a GError naming the cause; nothing aborts, and a
// file with no image is refused, never shown by its postage stamp.
#pragma once

#include <cstddef>
#include <cstdio>

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "kvf/kvf.h"

// The bytes held of a file under load: at most the library's default
// limit, since the footer at the end must be seen before anything is
// decoded.
constexpr size_t max_held_bytes = size_t{1} << 30;

// What the loader is told before the pixels: the image's size (which it
// may refuse by setting either to 0).
using PixbufSizeCheck = void (*)(int* width, int* height, void* context);

// The library's default limits, which bound the pixbuf too.
constexpr KvfLimits default_pixbuf_limits{KVF_DEFAULT_LIMIT, KVF_DEFAULT_LIMIT, KVF_DEFAULT_LIMIT};

// The file's bytes in memory (`length` of them), or the open FILE `file`
// read through its descriptor.  Null with `error` set on failure.
GdkPixbuf* kvf_pixbuf_from_memory(const void* data, size_t length, const KvfLimits& limits,
                                  PixbufSizeCheck check, void* context, GError** error);
GdkPixbuf* kvf_pixbuf_from_file(FILE* file, GError** error);
