// Marks the functions the shared library exports; everything else in it
// is hidden.
#pragma once

#if defined(__GNUC__)
#define KVF_API __attribute__((visibility("default")))
#else
#define KVF_API
#endif
