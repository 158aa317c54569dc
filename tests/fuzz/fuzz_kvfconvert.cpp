// kvfconvert's conversions of a file held in memory, written to /dev/null
// through the output rules: a KVF file's image to PNG (palette or not,
// --partial), TIFF, PAM, PPM, PGM or KVF, or a PNG to KVF.  Input: one
// option byte (bits 0-2: the format, PNG, TIFF, PAM, PPM, PGM, KVF; bit 3
// --rgb; bit 4 --flatten; bit 5 --partial with PNG; bit 6 --uncompressed
// or --rle; bit 7: the bytes are a PNG), then the file's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "convert_image.h"
#include "fuzz_input.h"
#include "kvf/kvf.h"
#include "png_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input{data, size};
    const uint8_t control = take_byte(input);
    static const OutputFormat formats[8] = {
        OutputFormat::png, OutputFormat::tiff, OutputFormat::pam, OutputFormat::ppm,
        OutputFormat::pgm, OutputFormat::kvf,  OutputFormat::png, OutputFormat::kvf};
    OutputFormat format = formats[control & 7];
#ifndef KVF_HAVE_TIFF
    if (format == OutputFormat::tiff) format = OutputFormat::png;
#endif
    FormatOptions options{};
    options.rgb = (control & 8) != 0;
    options.flatten = (control & 16) != 0 && format != OutputFormat::kvf;
    options.partial = (control & 32) != 0 && format == OutputFormat::png;
    options.uncompressed = (control & 64) != 0;
    options.rle = (control & 64) == 0 && format == OutputFormat::kvf;
    options.stamp = (control & 1) != 0 && format == OutputFormat::kvf;

    OutputRun run{};
    run.program = "kvfconvert";
    run.ending = ".png";
    run.file_mode = 0644;
    const std::string path = "/dev/null";
    const OutputTarget target = classify_output(path);
    if (target.kind != OutputKind::stream) std::abort();

    if ((control & 0x80) != 0) {
        FILE* png = fmemopen(const_cast<uint8_t*>(input.data), input.size, "rb");
        if (png == nullptr) return 0;
        convert_png(run, options, png, "fuzz.png", path, target, false);
        std::fclose(png);
        return 0;
    }
    KvfOptions reader_options;
    kvf_options_init(&reader_options);
    reader_options.limits.max_image_pixels = 1u << 22;
    KvfReader* reader = nullptr;
    if (kvf_create(&reader_options, &reader) != KVF_OK) return 0;
    if (kvf_open_memory(reader, input.data, input.size) == KVF_OK) {
        convert_image(run, options, format, reader, "fuzz.kvf", path, target, false);
    }
    kvf_close(reader);
    return 0;
}
