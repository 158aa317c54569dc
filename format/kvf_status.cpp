/*
 * Maps each status to a string literal, which the caller must not free.
 */
#include "kvf/status.h"

const char* kvf_status_text(KvfStatus status) {
    switch (status) {
    case kvf_ok: return "ok";
    case kvf_absent: return "area absent";
    case kvf_past_end: return "area runs past the end of the file";
    case kvf_not_found: return "file not found";
    case kvf_not_a_file: return "not a regular file";
    case kvf_open_failed: return "file could not be opened";
    case kvf_read_failed: return "read error";
    case kvf_no_memory: return "out of memory";
    case kvf_invalid_argument: return "invalid argument";
    }
    // Reached only by a value that matches no case, so the result is never null.
    return "unknown status";
}
