/*
 * Turns a status code into a fixed English phrase through one switch. The texts are string
 * literals, so the pointer stays valid for the whole run and must not be freed.
 */
#include <kvf/kvf.h>

const char* kvf_status_text(KvfStatus status) {
    switch (static_cast<int>(status)) {
    case KVF_OK: return "ok";
    case KVF_INVALID_ARGUMENT: return "invalid argument";
    case KVF_NO_MEMORY: return "out of memory";
    case KVF_LIMIT_EXCEEDED: return "over the reader's limit";
    case KVF_NOT_FOUND: return "file not found";
    case KVF_NOT_A_FILE: return "not a regular file";
    case KVF_OPEN_FAILED: return "file could not be opened";
    case KVF_READ_FAILED: return "read error";
    case KVF_ABSENT: return "area absent";
    case KVF_PAST_END: return "area runs past the end of the file";
    case KVF_UNSUPPORTED: return "not supported";
    case KVF_TRUNCATED: return "image data truncated";
    case KVF_NO_IMAGE: return "no such picture in the file";
    case KVF_END_OF_IMAGE: return "every row was delivered";
    case KVF_WRITE_FAILED: return "write error";
    case KVF_FILE_CHANGED: return "the file shrank while it was read";
    }
    // Reached by a value that no case matches, so the result is never null.
    return "unknown status";
}
