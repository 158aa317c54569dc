/* kvf_from_ppm IN.ppm OUT.kvf: a binary PPM (P6, 8 bits a sample) written
 * as a run-length true-colour KVF file with a postage stamp.  The rows go
 * to the writer one at a time as they are read. */
#include <kvf/kvf.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Fetches the failure record first, because the writer cannot be asked once it is closed. The
   system's reason is added only when system_error is nonzero. Since this closes the writer and
   returns 1, a caller returns the result directly and must not touch the writer again. */
static int fail(KvfWriter* writer, const char* what) {
    const KvfWriterFailure failure = kvf_writer_last_failure(writer);
    fprintf(stderr, "kvf_from_ppm: %s: %s (%s)%s%s\n", what,
            kvf_status_text((KvfStatus)failure.status),
            kvf_writer_field_name((KvfWriterField)failure.field),
            failure.system_error != 0 ? ": " : "",
            failure.system_error != 0 ? strerror(failure.system_error) : "");
    kvf_writer_close(writer); /* nothing is left at the path */
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: kvf_from_ppm IN.ppm OUT.kvf\n");
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    if (in == NULL) {
        fprintf(stderr, "kvf_from_ppm: %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    unsigned width = 0, height = 0, maxval = 0;
    /* A space in the format matches any run of whitespace, but a # comment in the header stops the
       match and the file is refused. fgetc then takes the one byte after maxval, which leaves the
       stream at the first sample. */
    if (fscanf(in, "P6 %u %u %u", &width, &height, &maxval) != 3 || maxval != 255 ||
        fgetc(in) == EOF) {
        fprintf(stderr, "kvf_from_ppm: %s: not a binary PPM of 8-bit samples\n", argv[1]);
        fclose(in);
        return 1;
    }

    KvfWriter* writer = NULL;
    if (kvf_writer_create(NULL, &writer) != KVF_OK) {
        fclose(in);
        return 1;
    }
    KvfWriteImage image;
    kvf_write_image_init(&image);
    image.width = width;
    image.height = height;
    image.image_type = 10; /* run-length true colour */
    image.pixel_depth = 24;
    image.flags = KVF_WRITE_STAMP;
    if (kvf_writer_to_path(writer, argv[2]) != KVF_OK) return fail(writer, argv[2]);
    if (kvf_writer_set_image(writer, &image) != KVF_OK) return fail(writer, argv[1]);

    /* Widened before multiplying: with a 64-bit size_t a width of 1431655766 gives 4294967298,
       where 32-bit arithmetic would wrap to 2. */
    const size_t row_bytes = (size_t)width * 3;
    unsigned char* row = malloc(row_bytes);
    int status = 0;
    for (unsigned y = 0; row != NULL && y < height && status == 0; ++y) {
        if (fread(row, 1, row_bytes, in) != row_bytes) {
            fprintf(stderr, "kvf_from_ppm: %s: the pixels end early\n", argv[1]);
            /* Set rather than returned, so the loop ends and the shared cleanup below still runs. */
            status = 1;
        } else if (kvf_writer_write_rows(writer, KVF_PIXELS_RGB, row, row_bytes, 1) != KVF_OK) {
            free(row);
            fclose(in);
            return fail(writer, argv[2]);
        }
    }
    /* A failed allocation skipped the loop with status still 0. */
    if (row == NULL) status = 1;
    free(row);
    fclose(in);
    /* Closed without kvf_writer_finish, so a picture cut short is not left at the path. */
    if (status != 0) {
        kvf_writer_close(writer);
        return status;
    }
    if (kvf_writer_finish(writer) != KVF_OK) return fail(writer, argv[2]);
    kvf_writer_close(writer);
    return 0;
}
