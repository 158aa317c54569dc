/*
 * Produces the classic report for one file, named by the first argument or at a prompt. After the
 * header, the footer probe decides what follows: the size check, or the extension and developer
 * sections. Every return goes through finish(), so the exit status tells only whether the report
 * could be written. A failed read is carried in a ReadResult and named after the report. The
 * record is a single static that each run resets, so two runs must not overlap.
 */
#include "classic/kvfinfo_run.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "classic/developer_area.h"
#include "classic/extension_report.h"
#include "classic/header_report.h"
#include "kvf_lookup.h"
#include "kvf_reading.h"
#include "reader/reading.h"
#include "reader/records.h"
#include "classic/size_check.h"

namespace {

const char banner_text[] = "kvfinfo 1.0: report on one KVF image file";
const char usage_text[] = "Usage: kvfinfo [filename]";
const char file_name_format[] = "KVF File: %s\n";

// The one record of the file this run handles.
FileInfo file_info;

// The report's one failure with a status: it could not be written.
int finish() {
    // Cleared so that an old errno is not reported as the cause. The stream's error flag may stem
    // from an earlier write while this flush succeeds; errno is then normally still 0 and the text
    // is "write error".
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    const int error = errno;
    std::fprintf(stderr, "kvfinfo: cannot write the report to standard output: %s\n",
                 error != 0 ? std::strerror(error) : "write error");
    return 1;
}

// `failure` keeps the first read the system failed.
void report_file(const FileSource& file, ReadResult& failure) {
    read_kvf_header(file, file_info, &failure);
    print_header_report(file_info);

    const int probe = probe_kvf_footer(file, file_info, &failure);
    // A negative probe ends the report after the header; 0 can lead to the size check, and 1 to
    // the sections the footer has offsets for.
    if (probe < 0) return;
    if (probe == 0 && size_rule_applies(file_info.header.image_type)) {
        check_uncompressed_size(file_info.header, file.size);
    }
    if (probe == 1 && file_info.footer.extension_offset != 0) {
        // A negative result drops only this section; the developer line below is still tried.
        if (read_kvf_extension(file, file_info, true, &failure) >= 0)
            print_extension_report(file_info);
    }
    if (probe == 1 && file_info.footer.developer_offset != 0) {
        report_developer_area(file, file_info, &failure);
    }
}

// The report showed zeros for what could not be read: standard error
// names the first failed read and its cause, after the report.
void name_read_failure(const ReadResult& failure) {
    if (failure.status != KVF_READ_FAILED) return;
    std::fflush(stdout);
    std::fprintf(stderr, "kvfinfo: reading at offset %" PRIu64 " failed: %s\n", failure.offset,
                 std::strerror(failure.system_error));
}

} // namespace

int kvfinfo_main(int argc, char** argv, const KvfAllocator* allocator, OpenedSourceFunction opened,
                 void* opened_context) {
    file_info = FileInfo{};
    std::printf("%s\n", banner_text);

    std::string name;
    if (argc > 1) {
        name = argv[1];
    } else if (!prompt_for_name(name)) {
        return finish();
    }
    // An empty name is fine here: index 0 of an empty std::string is a zero byte, so it goes on to
    // the lookup.
    if (name[0] == '-') {
        std::printf("%s\n", usage_text);
        return finish();
    }

    uint64_t file_size = 0;
    if (find_kvf_file(name, file_size) != 0) return finish();
    std::printf(file_name_format, name.c_str());

    FileSource file;
    if (open_kvf_file(name, file, allocator) != 0) return finish();
    if (opened != nullptr) opened(opened_context, file);
    ReadResult failure{KVF_OK, 0, 0};
    report_file(file, failure);
    // file_info outlives the run, so its tables are not released by leaving this function.
    free_kvf_tables(file_info);
    close_kvf_file(file);
    // Flushes the report before the line about a failed read is written.
    const int status = finish();
    name_read_failure(failure);
    return status;
}

int kvfinfo_main(int argc, char** argv, const KvfAllocator* allocator) {
    return kvfinfo_main(argc, argv, allocator, nullptr, nullptr);
}
