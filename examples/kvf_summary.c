/* Prints a KVF file's size, its dimensions, its verdict and its postage
 * stamp's size, using libkvf.  Build: see CMakeLists.txt here, or
 *   cc -std=c99 kvf_summary.c $(pkg-config --cflags --libs kvf) */
#include <stdio.h>

#include <kvf/kvf.h>

int main(int argc, char** argv) {
    KvfReader* reader = NULL;
    KvfStatus status;
    const KvfHeader* header;
    uint32_t width = 0, height = 0;

    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    status = kvf_create(NULL, &reader);
    if (status == KVF_OK) status = kvf_open_path(reader, argv[1]);
    header = kvf_header(reader);
    if (status != KVF_OK || header == NULL) {
        fprintf(stderr, "%s: %s\n", argv[1],
                status != KVF_OK ? kvf_status_text(status) : kvf_problem(reader, 0)->message);
        kvf_close(reader);
        return 1;
    }

    printf("%s: %llu bytes, %u x %u pixels, %s, ", argv[1],
           (unsigned long long)kvf_file_size(reader), (unsigned)header->width,
           (unsigned)header->height, kvf_verdict_name(kvf_verdict(reader)));
    if (kvf_stamp_size(reader, &width, &height) == KVF_OK) {
        printf("postage stamp %u x %u\n", (unsigned)width, (unsigned)height);
    } else {
        printf("no postage stamp\n");
    }
    kvf_close(reader);
    return 0;
}
