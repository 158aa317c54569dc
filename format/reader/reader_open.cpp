// Opening a reader on a path, a descriptor or memory, then scanning.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "reader/lookup.h"
#include "reader/reader.h"

namespace {

// An open names an unreadable file by a problem as well as its status.
KvfStatus open_failed(KvfReader& reader, KvfStatus status, KvfProblemCode code, int system_error,
                      const char* message) {
    // The text goes in as an argument to "%s", not as the format, because reader_add_problem
    // formats printf-style and a percent sign in the message would otherwise be read as a
    // conversion.
    reader_add_problem(reader, code, 0, "%s", message);
    return reader_fail(reader, status, 0, system_error);
}

// The system could not describe an open descriptor (fstat failed).
KvfStatus undescribed(KvfReader& reader, KvfStatus status, int system_error) {
    // A local buffer is enough: reader_add_problem formats the text into the reader's own message
    // storage before this function returns.
    char error_text[reader_error_text_bytes];
    reader_add_problem(reader, KVF_PROBLEM_READ_FAILED, 0, "cannot be read: %s",
                       reader_error_text(system_error, error_text));
    return reader_fail(reader, status, 0, system_error);
}

// What a name that is not a regular file is, for its message.
const char* kind_of_name(const char* name) {
    struct stat status;
    // This looks the name up again, after the open has already refused it, so the name may be gone
    // by now; the general wording covers a failed stat.
    return stat(name, &status) == 0 ? non_file_kind(status.st_mode) : "not a regular file";
}

// One open per reader; later ones, and one with unusable arguments, are
// refused without consuming it.
KvfStatus begin_open(KvfReader* reader, bool arguments_usable) {
    // The null test comes first because the refusal below is recorded on the reader itself.
    if (reader == nullptr) return KVF_INVALID_ARGUMENT;
    if (reader->open_tried || !arguments_usable)
        return reader_fail(*reader, KVF_INVALID_ARGUMENT, 0);
    // Set only once the arguments have passed, and before any work starts: an open that fails
    // later still uses up the reader, while a refused one does not.
    reader->open_tried = true;
    return KVF_OK;
}

// Shared last step of the four opens, run once reader.source is set. KVF_OK means the scan ran,
// not that the file is sound: reader_scan returns another status only for a failed read or lack of
// memory, and what is wrong with the contents is left in the reader's problems.
KvfStatus scan_opened(KvfReader& reader) {
    const KvfStatus status = reader_scan(reader);
    reader.opened = status == KVF_OK;
    return status;
}

// The name to open into reader.path: the path itself, or the first trial
// name that exists.
KvfStatus choose_name(KvfReader& reader, const char* path) {
    const size_t length = std::strlen(path);
    const bool trials = (reader.options.flags & KVF_OPEN_TRY_EXTENSIONS) != 0;
    char* name = static_cast<char*>(reader_allocate(reader, trial_name_room(length)));
    if (name == nullptr) {
        return open_failed(reader, KVF_NO_MEMORY, KVF_PROBLEM_OUT_OF_MEMORY, 0,
                           "no memory for the file's name");
    }
    if (!trials) {
        // The extra byte copies the terminating zero.
        std::memcpy(name, path, length + 1);
        reader.path = name;
        return KVF_OK;
    }
    // The search needs both outputs, but only its status and the name it leaves in the buffer are
    // used here.
    uint64_t size = 0;
    size_t found_length = 0;
    if (find_by_name(lookup_file_name, path, length, name, found_length, size).status == KVF_OK) {
        reader.path = name;
        return KVF_OK;
    }
    // reader.path has not been set yet, so releasing the buffer leaves no dangling name behind.
    reader_release(reader, name);
    return open_failed(reader, KVF_NOT_FOUND, KVF_PROBLEM_NOT_FOUND, ENOENT, not_found_text);
}

} // namespace

KvfStatus kvf_open_path(KvfReader* reader, const char* path) {
    const KvfStatus begun = begin_open(reader, path != nullptr);
    if (begun != KVF_OK) return begun;
    const KvfStatus chosen = choose_name(*reader, path);
    if (chosen != KVF_OK) return chosen;

    int descriptor = -1;
    const ReadResult opened = open_file(reader->path, descriptor);
    if (opened.status == KVF_NOT_A_FILE) {
        char message[64];
        std::snprintf(message, sizeof message, "is %s", kind_of_name(reader->path));
        return open_failed(*reader, KVF_NOT_A_FILE, KVF_PROBLEM_NOT_A_FILE, 0, message);
    }
    if (opened.status != KVF_OK) {
        if (opened.system_error == ENOENT) {
            return open_failed(*reader, KVF_NOT_FOUND, KVF_PROBLEM_NOT_FOUND, ENOENT,
                               "no such file");
        }
        char error_text[reader_error_text_bytes];
        reader_add_problem(*reader, KVF_PROBLEM_NOT_A_FILE, 0, "cannot be opened: %s",
                           reader_error_text(opened.system_error, error_text));
        return reader_fail(*reader, KVF_OPEN_FAILED, 0, opened.system_error);
    }
    // Recorded before the next step that can fail, so the reader already holds the descriptor if
    // describing it goes wrong.
    reader->owned_descriptor = descriptor;
    const ReadResult source = source_from_descriptor(reader->source, descriptor);
    if (source.status != KVF_OK) return undescribed(*reader, KVF_READ_FAILED, source.system_error);
    return scan_opened(*reader);
}

KvfStatus kvf_open_descriptor(KvfReader* reader, int descriptor) {
    const KvfStatus begun = begin_open(reader, descriptor >= 0);
    if (begun != KVF_OK) return begun;
    // Unlike kvf_open_path, owned_descriptor is not set here: the descriptor came from the caller.
    const ReadResult source = source_from_descriptor(reader->source, descriptor);
    if (source.status == KVF_NOT_A_FILE) {
        return open_failed(*reader, KVF_NOT_A_FILE, KVF_PROBLEM_NOT_A_FILE, 0,
                           "is not a regular file");
    }
    // fstat failed: not an open descriptor.
    if (source.status != KVF_OK) {
        // The same failure is KVF_READ_FAILED in kvf_open_path, which opened the descriptor
        // itself; here the bad value is the caller's argument.
        return undescribed(*reader, KVF_INVALID_ARGUMENT, source.system_error);
    }
    return scan_opened(*reader);
}

KvfStatus reader_open_source(KvfReader* reader, const FileSource& source) {
    const KvfStatus begun = begin_open(reader, true);
    if (begun != KVF_OK) return begun;
    reader->source = source;
    return scan_opened(*reader);
}

KvfStatus kvf_open_memory(KvfReader* reader, const void* data, size_t length) {
    // Null data is accepted with length 0 only. Such an empty input still goes through the scan,
    // which reports it as shorter than the header and returns KVF_OK.
    const KvfStatus begun = begin_open(reader, data != nullptr || length == 0);
    if (begun != KVF_OK) return begun;
    reader->source = source_from_memory(data, length);
    return scan_opened(*reader);
}
