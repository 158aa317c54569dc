#include "batch/file_examination.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <cstring>

#include "batch/file_report.h"
#include "reader/lookup.h"
#include "reader/source.h"
#include "standard_input.h"

namespace {

// Files up to this size are read whole in one call and examined in memory.
constexpr uint64_t whole_read_limit = 64 * 1024;

// A folder named on the command line is walked only with -r.
std::string kind_of_mode(const struct stat& status) {
    const std::string kind = non_file_kind(status.st_mode);
    return S_ISDIR(status.st_mode) ? kind + " (-r walks folders)" : kind;
}

// Reads up to `size` bytes at offset 0; false with errno on failure.
bool read_whole(int descriptor, std::vector<uint8_t>& bytes, size_t size) {
    bytes.resize(size);
    size_t done = 0;
    while (done < size) {
        const ssize_t n =
            pread(descriptor, bytes.data() + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break; // the file shrank: examine what is there
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return true;
}

// A regular file of `size` bytes, read whole and examined in memory.
void examine_small_file(FileExaminer& examiner, int descriptor, size_t size, bool tables) {
    if (!read_whole(descriptor, examiner.bytes, size)) {
        check_unreadable(examiner.check, KVF_PROBLEM_READ_FAILED,
                         std::string("reading failed: ") + std::strerror(errno));
        return;
    }
    check_memory(examiner.check, examiner.bytes.data(), examiner.bytes.size(), tables);
}

void examine_descriptor(FileExaminer& examiner, int descriptor, bool tables) {
    FileSource source{};
    const ReadResult opened = source_from_descriptor(source, descriptor);
    if (opened.status != KVF_OK) {
        check_unreadable(examiner.check, KVF_PROBLEM_NOT_A_FILE,
                         std::string("cannot be read: ") + kvf_status_text(opened.status));
        return;
    }
    if (source.size > whole_read_limit) {
        check_descriptor(examiner.check, descriptor, tables);
        return;
    }
    examine_small_file(examiner, descriptor, static_cast<size_t>(source.size), tables);
}

// The examiner's own descriptor of the item's folder (see FileExaminer),
// or the shared one when it cannot have its own.
int folder_descriptor(FileExaminer& examiner, FolderHandle* folder) {
    if (examiner.folder == folder && examiner.folder_descriptor >= 0)
        return examiner.folder_descriptor;
    if (examiner.folder_descriptor >= 0) close(examiner.folder_descriptor);
    folder_handle_release(examiner.folder);
    examiner.folder = folder_handle_share(folder);
    examiner.folder_descriptor =
        openat(folder_handle_descriptor(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return examiner.folder_descriptor >= 0 ? examiner.folder_descriptor
                                           : folder_handle_descriptor(folder);
}

// Opens `name` in `folder` (AT_FDCWD: as named) and examines it.  A file a
// walk found is opened without following a link (`walked`), so that a name
// swapped for a link since its folder was listed is not read.  Non-blocking,
// so that a FIFO cannot hold the open up; a regular file reads the same
// either way.  One open, one fstat, one read and one close for a small file.
void examine_file_at(FileExaminer& examiner, int folder, const char* name, bool walked,
                     bool tables) {
    const int descriptor =
        openat(folder, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | (walked ? O_NOFOLLOW : 0));
    if (descriptor < 0) {
        if (walked && errno == ENOENT) {
            check_unreadable(examiner.check, KVF_PROBLEM_NOT_FOUND,
                             "the file vanished during the walk");
        } else {
            check_unreadable(examiner.check, KVF_PROBLEM_NOT_A_FILE,
                             std::string("cannot be opened: ") + std::strerror(errno));
        }
        return;
    }
    struct stat status;
    if (fstat(descriptor, &status) != 0) {
        check_unreadable(examiner.check, KVF_PROBLEM_NOT_A_FILE,
                         std::string("cannot be opened: ") + std::strerror(errno));
    } else if (!S_ISREG(status.st_mode)) {
        check_unreadable(examiner.check, KVF_PROBLEM_NOT_A_FILE,
                         std::string("is ") + kind_of_mode(status));
    } else if (static_cast<uint64_t>(status.st_size) <= whole_read_limit) {
        examine_small_file(examiner, descriptor, static_cast<size_t>(status.st_size), tables);
    } else {
        examine_descriptor(examiner, descriptor, tables);
    }
    close(descriptor);
}

void examine_standard_input_bytes(FileExaminer& examiner, const StandardInput& input,
                                  const StandardInputResult& read, bool tables) {
    switch (read.status) {
    case standard_input_ok: break;
    case standard_input_read_failed:
        check_unreadable(examiner.check, KVF_PROBLEM_READ_FAILED,
                         std::string("standard input cannot be read: ") +
                             std::strerror(read.system_error));
        return;
    case standard_input_spool_failed:
        check_unreadable(examiner.check, KVF_PROBLEM_READ_FAILED,
                         std::string("standard input cannot be kept in a temporary file in ") +
                             standard_input_spool_folder() + ": " +
                             std::strerror(read.system_error));
        return;
    }
    if (input.descriptor < 0) {
        check_memory(examiner.check, input.data, static_cast<size_t>(input.size), tables);
        return;
    }
    FileSource source{};
    const ReadResult opened = source_from_descriptor(source, input.descriptor);
    if (opened.status != KVF_OK) {
        check_unreadable(examiner.check, KVF_PROBLEM_READ_FAILED,
                         std::string("standard input cannot be read back: ") +
                             std::strerror(opened.system_error));
        return;
    }
    check_descriptor(examiner.check, input.descriptor, tables);
}

// Standard input of any length, in bounded memory (see standard_input.h).
void examine_standard_input(FileExaminer& examiner, bool tables) {
    StandardInput input{};
    const StandardInputResult read = read_standard_input(0, input);
    examine_standard_input_bytes(examiner, input, read, tables);
    release_standard_input(input);
}

void examine_item(FileExaminer& examiner, const BatchItem& item, bool tables) {
    switch (item.kind) {
    case batch_named_file:
        examine_file_at(examiner, AT_FDCWD, item.path.c_str(), false, tables);
        break;
    case batch_folder_file:
        examine_file_at(examiner, folder_descriptor(examiner, item.folder), item.name.c_str(), true,
                        tables);
        break;
    case batch_unreadable_folder:
        check_unreadable(examiner.check, KVF_PROBLEM_UNREADABLE_FOLDER,
                         std::string("the folder cannot be read: ") + std::strerror(item.error));
        break;
    case batch_not_found:
        check_unreadable(examiner.check, KVF_PROBLEM_NOT_FOUND, not_found_text);
        break;
    case batch_standard_input: examine_standard_input(examiner, tables); break;
    case batch_out_of_memory:
        check_unreadable(examiner.check, KVF_PROBLEM_OUT_OF_MEMORY, item.name);
        break;
    }
}

// The name a PATH gave when the lookup read another file, else empty.
const std::string& given_name(const BatchItem& item) {
    static const std::string none;
    return item.kind == batch_named_file ? item.name : none;
}

} // namespace

KvfVerdict append_report_line(std::string& out, const std::string& path, const std::string& given,
                              FileCheck& check, const ExaminationSettings& settings) {
    order_problems(check);
    if (settings.mode == mode_json) {
        append_json_line(out, path, given, check, settings.tables);
    } else {
        append_check_line(out, path, check, settings.terminal);
    }
    return file_verdict(check);
}

KvfVerdict examine_batch_item(const void* context, FileExaminer& examiner, const BatchItem& item,
                              std::string& line) {
    const ExaminationSettings& settings = *static_cast<const ExaminationSettings*>(context);
    // The per-file boundary of allocation failures: one in the examination
    // or in the line becomes the file's out-of-memory problem, and the run
    // goes on.  Should even that line find no memory, the file is named on
    // standard error instead.
    KvfVerdict verdict = KVF_VERDICT_UNREADABLE;
    examiner.check.check_image_data = !settings.quick;
    const std::string& given = given_name(item);
    try {
        examine_item(examiner, item, settings.tables);
        verdict = append_report_line(line, item.path, given, examiner.check, settings);
    } catch (const std::bad_alloc&) {
        line.clear();
        try {
            reset_file_check(examiner.check);
            check_unreadable(examiner.check, KVF_PROBLEM_OUT_OF_MEMORY,
                             "no memory to examine the file");
            verdict = append_report_line(line, item.path, given, examiner.check, settings);
        } catch (const std::bad_alloc&) {
            line.clear();
            std::fprintf(stderr, "kvfinfo: no memory for the line of %s\n", item.path.c_str());
            verdict = KVF_VERDICT_UNREADABLE;
        }
    }
    reset_file_check(examiner.check);
    return verdict;
}
