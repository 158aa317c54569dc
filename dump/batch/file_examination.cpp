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

// What one worker needs to examine files, reused from file to file.
struct FileExaminer {
    FileCheck check;
    std::vector<uint8_t> bytes;
};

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

constexpr int file_flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

// How long a worker waits, at most, for a descriptor to come free, in
// milliseconds: others' files close as they finish.
constexpr unsigned descriptor_wait_ms = 2000;

// openat, retried while the process has no descriptor left: first after
// giving back the worker's own copy of the folder, then while the other
// jobs' files close.  A file's verdict never says "too many open files"
// while one may come free.
int open_retrying(BatchWorker& worker, const BatchItem& item, const char* name, int flags) {
    for (unsigned waited = 0;; ++waited) {
        const int folder = item.kind == batch_folder_file
                               ? batch_folder_descriptor(worker, item.folder)
                               : AT_FDCWD;
        const int descriptor = openat(folder, name, flags);
        if (descriptor >= 0 || errno != EMFILE || waited == descriptor_wait_ms) return descriptor;
        if (worker.folder_descriptor >= 0) {
            worker.own_folders = false;
            batch_worker_drop_folder(worker);
            continue;
        }
        usleep(1000);
        errno = EMFILE;
    }
}

// Opens the item's file.  A file a walk found is opened in its folder
// without following a link, so that a name swapped for a link since its
// folder was listed is not read.  A named file is opened as given and
// looked up by its trial names only when that finds nothing; `path`
// becomes the name found.  Non-blocking, so that a FIFO cannot hold the
// open up; a regular file reads the same either way.
int open_item(BatchWorker& worker, const BatchItem& item, std::string& path) {
    if (item.kind == batch_folder_file)
        return open_retrying(worker, item, item.name.c_str(), file_flags | O_NOFOLLOW);
    const int descriptor = open_retrying(worker, item, item.path.c_str(), file_flags);
    if (descriptor >= 0 || errno != ENOENT) return descriptor;
    std::string found = item.path;
    uint64_t size = 0;
    if (find_by_name(lookup_file_name, found, size).status != KVF_OK) {
        errno = ENOENT;
        return -1;
    }
    path = found;
    return open_retrying(worker, item, found.c_str(), file_flags);
}

// Opens the item's file and examines it: one open, one fstat, one read and
// one close for a small file.
void examine_file_at(FileExaminer& examiner, BatchWorker& worker, const BatchItem& item,
                     std::string& path, bool tables) {
    const bool walked = item.kind == batch_folder_file;
    const int descriptor = open_item(worker, item, path);
    if (descriptor < 0) {
        if (!walked && errno == ENOENT) {
            check_unreadable(examiner.check, KVF_PROBLEM_NOT_FOUND, not_found_text);
        } else if (walked && errno == ENOENT) {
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

void examine_item(FileExaminer& examiner, BatchWorker& worker, const BatchItem& item,
                  std::string& path, bool tables) {
    switch (item.kind) {
    case batch_named_file:
    case batch_folder_file: examine_file_at(examiner, worker, item, path, tables); break;
    case batch_unreadable_folder:
        check_unreadable(examiner.check, KVF_PROBLEM_UNREADABLE_FOLDER,
                         std::string("the folder cannot be read: ") + std::strerror(item.error));
        break;
    case batch_standard_input: examine_standard_input(examiner, tables); break;
    case batch_list_dash:
        check_unreadable(examiner.check, KVF_PROBLEM_NOT_A_FILE,
                         "- in a list is not standard input");
        break;
    case batch_name_too_long:
        check_unreadable(examiner.check, KVF_PROBLEM_NAME_TOO_LONG,
                         "the list's record is longer than a path may be; it was skipped");
        break;
    case batch_out_of_memory:
        check_unreadable(examiner.check, KVF_PROBLEM_OUT_OF_MEMORY, item.name);
        break;
    }
}

// The name a PATH gave when the lookup read another file (`path`), else
// empty.
std::string given_name(const BatchItem& item, const std::string& path) {
    return item.kind == batch_named_file && path != item.path ? item.path : std::string();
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

namespace {

BatchOutcome examine_batch_item(const void* context, BatchWorker& worker, const BatchItem& item,
                                std::string& line) {
    const ExaminationSettings& settings = *static_cast<const ExaminationSettings*>(context);
    // The per-file boundary of allocation failures: one in the examination
    // or in the line becomes the file's out-of-memory problem, and the run
    // goes on.  Should even that line find no memory, the file is named on
    // standard error instead.
    FileExaminer* examiner = static_cast<FileExaminer*>(worker.state);
    KvfVerdict verdict = KVF_VERDICT_UNREADABLE;
    std::string path;
    try {
        path = item.path;
        if (examiner == nullptr) throw std::bad_alloc();
        examiner->check.check_image_data = !settings.quick;
        examine_item(*examiner, worker, item, path, settings.tables);
        verdict = append_report_line(line, path, given_name(item, path), examiner->check,
                                     settings);
    } catch (const std::bad_alloc&) {
        line.clear();
        try {
            FileCheck check{};
            check_unreadable(check, KVF_PROBLEM_OUT_OF_MEMORY, "no memory to examine the file");
            verdict = append_report_line(line, item.path, std::string(), check, settings);
            release_file_check(check);
        } catch (const std::bad_alloc&) {
            line.clear();
            std::fprintf(stderr, "kvfinfo: no memory for the line of %s\n", item.path.c_str());
            verdict = KVF_VERDICT_UNREADABLE;
        }
    }
    if (examiner != nullptr) reset_file_check(examiner->check);
    return verdict == KVF_VERDICT_VALID ? batch_succeeded : batch_failed;
}

void* make_examiner(const void*) { return new (std::nothrow) FileExaminer{}; }

void release_examiner(void* state) {
    FileExaminer* examiner = static_cast<FileExaminer*>(state);
    release_file_check(examiner->check);
    delete examiner;
}

} // namespace

BatchWork examination_work(const ExaminationSettings& settings) {
    return BatchWork{&settings, examine_batch_item, make_examiner, release_examiner, 0, nullptr};
}
