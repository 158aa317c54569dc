// The GdkPixbuf loader module of KVF files (libpixbufloader-kvf.so): the
// format "kvf", the MIME type image/x-kvf and the five extensions.  The
// format has no magic number, so no signature is claimed: GdkPixbuf finds
// the format by the MIME type the shared MIME database gives a file's
// name, or by its name "kvf".  A whole file is read through its
// descriptor; an incremental load holds the increments (under
// max_held_bytes) and decodes them at stop_load, since the footer at the
// end tells how to read the rest.
#include <cstring>
#include <string>
#include <vector>

#include "pixbuf_read.h"

namespace {

struct LoadContext {
    GdkPixbufModuleSizeFunc size_func;
    GdkPixbufModulePreparedFunc prepared_func;
    GdkPixbufModuleUpdatedFunc updated_func;
    gpointer user_data;
    std::vector<uint8_t> bytes;
};

GdkPixbuf* load(FILE* file, GError** error) { return kvf_pixbuf_from_file(file, error); }

gpointer begin_load(GdkPixbufModuleSizeFunc size_func, GdkPixbufModulePreparedFunc prepared_func,
                    GdkPixbufModuleUpdatedFunc updated_func, gpointer user_data, GError**) {
    return new LoadContext{size_func, prepared_func, updated_func, user_data, {}};
}

gboolean load_increment(gpointer data, const guchar* buffer, guint size, GError** error) {
    LoadContext* context = static_cast<LoadContext*>(data);
    if (size > max_held_bytes - context->bytes.size()) {
        g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                    "KVF file passes the limit of %zu bytes held while it loads", max_held_bytes);
        return FALSE;
    }
    context->bytes.insert(context->bytes.end(), buffer, buffer + size);
    return TRUE;
}

void check_size(int* width, int* height, void* data) {
    LoadContext* context = static_cast<LoadContext*>(data);
    if (context->size_func != nullptr) context->size_func(width, height, context->user_data);
}

gboolean stop_load(gpointer data, GError** error) {
    LoadContext* context = static_cast<LoadContext*>(data);
    GdkPixbuf* pixbuf = kvf_pixbuf_from_memory(context->bytes.data(), context->bytes.size(),
                                               default_pixbuf_limits, check_size, context, error);
    const bool loaded = pixbuf != nullptr;
    if (loaded) {
        if (context->prepared_func != nullptr) {
            context->prepared_func(pixbuf, nullptr, context->user_data);
        }
        if (context->updated_func != nullptr) {
            context->updated_func(pixbuf, 0, 0, gdk_pixbuf_get_width(pixbuf),
                                  gdk_pixbuf_get_height(pixbuf), context->user_data);
        }
        g_object_unref(pixbuf);
    }
    delete context;
    return loaded ? TRUE : FALSE;
}

} // namespace

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module) {
    module->load = load;
    module->begin_load = begin_load;
    module->stop_load = stop_load;
    module->load_increment = load_increment;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info) {
    static GdkPixbufModulePattern signature[] = {{nullptr, nullptr, 0}};
    static gchar* mime_types[] = {const_cast<gchar*>("image/x-kvf"), nullptr};
    static gchar* extensions[] = {const_cast<gchar*>("kvf"), const_cast<gchar*>("ozl"),
                                  const_cast<gchar*>("pmr"), const_cast<gchar*>("hyq"),
                                  const_cast<gchar*>("zeb"), nullptr};
    info->name = const_cast<gchar*>("kvf");
    info->signature = signature;
    info->description = const_cast<gchar*>("KVF raster image");
    info->mime_types = mime_types;
    info->extensions = extensions;
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = const_cast<gchar*>("MIT");
}
}
