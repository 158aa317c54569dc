/*
 * Gives the header's version as a number and as static text.
 */
#include <kvf/kvf.h>

#define KVF_TEXT(x) #x
// This extra level expands the version macros before # quotes them.
#define KVF_VERSION_TEXT(major, minor, patch)                                                      \
    KVF_TEXT(major) "." KVF_TEXT(minor) "." KVF_TEXT(patch)

uint32_t kvf_version(void) { return KVF_VERSION; }

const char* kvf_version_text(void) {
    return KVF_VERSION_TEXT(KVF_VERSION_MAJOR, KVF_VERSION_MINOR, KVF_VERSION_PATCH);
}
