/* libkvf 2: reading and writing KVF raster image files.  A C99 interface;
 * include this one header.
 *
 * A reader is opened on a path, a descriptor or a memory buffer.  Opening
 * scans the file once: every area it names (header, image ID, colour map,
 * image data, footer, extension area, colour-correction table, postage
 * stamp, scan-line table, developer directory) is located and checked
 * against the file's real 64-bit size, the records are read, and every
 * problem found is listed with its severity; the problems give the file's
 * verdict.  The image and the postage stamp are then decoded on request,
 * whole or row by row, into 8-bit RGBA, RGB or grey, top row first.
 *
 * Every call that can fail returns a KvfStatus; kvf_status_text names each.
 * After a failure kvf_last_failure() tells the offset in the file and the
 * system's errno where there is one.  Nothing prints, nothing is global:
 * distinct readers may be used from distinct threads at once.  The reader
 * owns everything it allocates and releases it in kvf_close().  A writer
 * (see "Writing") makes a file from rows of pixels and the records. */
#ifndef KVF_KVF_H
#define KVF_KVF_H

#include <stddef.h>
#include <stdint.h>

#if defined(KVF_BUILDING_LIBRARY) && defined(__GNUC__)
#define KVF_API __attribute__((visibility("default")))
#else
#define KVF_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Version ------------------------------------------------------------ */

#define KVF_VERSION_MAJOR 2
#define KVF_VERSION_MINOR 1
#define KVF_VERSION_PATCH 0
/* 20100 for 2.1.0: comparable with <, >. */
#define KVF_VERSION (KVF_VERSION_MAJOR * 10000 + KVF_VERSION_MINOR * 100 + KVF_VERSION_PATCH)

/* The version of the library actually loaded, as KVF_VERSION counts it. */
KVF_API uint32_t kvf_version(void);
/* The same as text: "2.1.0". */
KVF_API const char* kvf_version_text(void);

/* ---- Status ------------------------------------------------------------- */

typedef enum KvfStatus {
    KVF_OK = 0,
    KVF_INVALID_ARGUMENT, /* a null pointer, a wrong struct size, a call out of order */
    KVF_NO_MEMORY,        /* the allocator gave nothing */
    KVF_LIMIT_EXCEEDED,   /* the work would pass one of the reader's limits */
    KVF_NOT_FOUND,        /* no such file (no trial name exists) */
    KVF_NOT_A_FILE,       /* a folder, FIFO, device or other non-regular file */
    KVF_OPEN_FAILED,      /* the system refused to open the file (errno) */
    KVF_READ_FAILED,      /* the system failed a read of the file (errno) */
    KVF_ABSENT,           /* the file has no such area (its offset is 0) */
    KVF_PAST_END,         /* the area does not lie wholly inside the file */
    KVF_UNSUPPORTED,      /* an image type, depth or layout the decoder does not know */
    KVF_TRUNCATED,        /* the image data ends before the last pixel */
    KVF_NO_IMAGE,         /* the file holds no pixels of that picture */
    KVF_END_OF_IMAGE,     /* kvf_decode_row: every row was delivered */
    KVF_WRITE_FAILED,     /* the system failed a write, or the rename of the finished file
                             (errno; since 2.1) */
    KVF_FILE_CHANGED      /* a read found the file shorter than its size at open (since 2.1) */
} KvfStatus;

/* A short English text for each status ("ok", "out of memory", ...); never
 * null, also for values outside the enum. */
KVF_API const char* kvf_status_text(KvfStatus status);

/* Where the reader's last failing call failed. */
typedef struct KvfFailure {
    uint32_t status;        /* a KvfStatus */
    int32_t system_error;   /* errno for KVF_OPEN_FAILED and KVF_READ_FAILED, else 0 */
    uint64_t offset;        /* file offset of the first byte missing or bad, or that was read */
    uint32_t rows_complete; /* decoding: complete rows, counted in the order they are stored */
    uint32_t reserved;
} KvfFailure;

/* ---- Options ------------------------------------------------------------ */

/* Memory for everything the reader holds.  `release` is given back every
 * block `allocate` gave.  Both null: malloc and free. */
typedef struct KvfAllocator {
    void* (*allocate)(void* context, size_t bytes);
    void (*release)(void* context, void* block);
    void* context;
} KvfAllocator;

/* The default of every limit: 1 GiB, or 1 Gi pixels. */
#define KVF_DEFAULT_LIMIT ((uint64_t)1 << 30)
/* A limit of KVF_NO_LIMIT lifts it. */
#define KVF_NO_LIMIT UINT64_MAX

/* Bounds on what untrusted input can make the reader do.  0 in a field means
 * KVF_DEFAULT_LIMIT.  They bound what the reader must hold: a whole image
 * decoded at once, a table, where each row of a bottom-up run-length image
 * decoded by rows starts (16 bytes a row); an image decoded by rows holds
 * only its rows, and is bounded by max_image_pixels alone. */
typedef struct KvfLimits {
    uint64_t max_image_bytes;  /* decoded bytes held at once */
    uint64_t max_image_pixels; /* width x height of a picture to decode */
    uint64_t max_table_bytes;  /* a colour map, scan-line or colour-correction table */
} KvfLimits;

/* kvf_open_path: try the name as given, then with ".kvf" appended to it,
 * then, in its last component with ".kvf" appended, with everything from
 * the first '.' that is not the component's first character replaced by
 * ".ozl", ".pmr", ".hyq" and ".zeb".  Only the file's own name changes,
 * never a folder, so a missing file is never answered by another one
 * elsewhere: "photos.2020/holiday.kvf" tries "photos.2020/holiday.ozl",
 * "pic" tries "pic.kvf" then "pic.ozl", ".hidden" tries ".hidden.kvf" then
 * ".hidden.ozl".  (Until 2.1 everything from the first '.' of the whole
 * path was replaced, as the classic `kvfinfo FILE` still does.)
 * kvf_path() then gives the name read. */
#define KVF_OPEN_TRY_EXTENSIONS 0x1u
/* Stop the scan after the step that found the first problem of severity
 * error (a step checks one area, or the header's plausibility) instead of
 * going on to report every area that can still be reached. */
#define KVF_OPEN_STOP_AT_ERROR 0x2u
/* Also check the colour map and the image data (since 2.1): the map must
 * lie inside the file, the data of an extended uncompressed file too;
 * run-length data is walked packet by packet to the last pixel (its area
 * then has its real length), colour indices are compared with the map, and
 * image data that runs into an area placed after it is named.  The data is
 * read once, without decoding colours; types the decoder does not know get
 * no data check.  Without the flag the data is only located. */
#define KVF_OPEN_CHECK_IMAGE_DATA 0x4u

/* `size` lets the struct grow: a caller built against this header passes
 * its sizeof; a larger size is accepted when every byte past this
 * version's struct is 0, a smaller one is refused (KVF_INVALID_ARGUMENT). */
typedef struct KvfOptions {
    size_t size; /* sizeof(KvfOptions): set by kvf_options_init */
    KvfAllocator allocator;
    KvfLimits limits;
    uint32_t flags; /* KVF_OPEN_... */
    uint32_t reserved;
} KvfOptions;

/* The defaults: malloc, the default limits, no flags. */
KVF_API void kvf_options_init(KvfOptions* options);

/* ---- The reader ----------------------------------------------------------- */

typedef struct KvfReader KvfReader;

/* A reader with these options (null: the defaults), not yet open. */
KVF_API KvfStatus kvf_create(const KvfOptions* options, KvfReader** reader);
/* Releases everything the reader holds; closes what it opened itself (not a
 * descriptor it was given).  Null is allowed. */
KVF_API void kvf_close(KvfReader* reader);

/* Open and scan.  One of these per reader.  A status other than KVF_OK
 * means the file could not be examined at all (not found, not a regular
 * file, unreadable, no memory); problems the scan finds in the file are not
 * failures: they are listed by kvf_problem.  After such a failure the
 * problems still tell it (a problem of the "unreadable" kind, after what
 * the scan found before it), and kvf_verdict gives KVF_VERDICT_UNREADABLE;
 * a second open on the same reader gives KVF_INVALID_ARGUMENT. */
KVF_API KvfStatus kvf_open_path(KvfReader* reader, const char* path);
/* The descriptor must be a regular file; it is read with positional reads
 * and stays the caller's. */
KVF_API KvfStatus kvf_open_descriptor(KvfReader* reader, int descriptor);
/* The buffer stays the caller's and must outlive the reader; no byte outside
 * it is read. */
KVF_API KvfStatus kvf_open_memory(KvfReader* reader, const void* data, size_t length);

/* The last failure of any call on this reader (status KVF_OK when none;
 * KVF_INVALID_ARGUMENT for a null reader). */
KVF_API KvfFailure kvf_last_failure(const KvfReader* reader);

/* The name opened, which is the file read: with KVF_OPEN_TRY_EXTENSIONS
 * the trial name found, else the path given; null for a descriptor or memory, or before a path was
 * found.  Owned by the reader. */
KVF_API const char* kvf_path(const KvfReader* reader);
/* The file's size in bytes. */
KVF_API uint64_t kvf_file_size(const KvfReader* reader);
/* 1 when the file ends with the version 2.0 footer, else 0. */
KVF_API int kvf_is_extended(const KvfReader* reader);

/* Up to `length` bytes of the file from `offset` into `bytes`, read through
 * the reader's own source: the file it opened (never opened again by its
 * name), or the descriptor or buffer it was given.  `*got` tells how many:
 * fewer than `length` only at the end of the file as it was at open (none
 * from there on).  KVF_FILE_CHANGED when the file proves shorter than that,
 * KVF_READ_FAILED with errno; either way `*got` is 0 (since 2.1). */
KVF_API KvfStatus kvf_read_bytes(KvfReader* reader, uint64_t offset, void* bytes, size_t length,
                                 size_t* got);

/* ---- Areas, in file order ------------------------------------------------ */

typedef enum KvfAreaKind {
    KVF_AREA_HEADER = 0,
    KVF_AREA_IMAGE_ID,
    KVF_AREA_COLOR_MAP,
    KVF_AREA_IMAGE_DATA,
    KVF_AREA_FOOTER,
    KVF_AREA_EXTENSION,
    KVF_AREA_COLOR_CORRECTION,
    KVF_AREA_POSTAGE_STAMP,
    KVF_AREA_SCAN_LINES,
    KVF_AREA_DEVELOPER_DIRECTORY
} KvfAreaKind;

typedef struct KvfArea {
    uint32_t kind;   /* a KvfAreaKind */
    uint32_t status; /* KVF_OK when it lies wholly inside the file, else KVF_PAST_END
                        or KVF_READ_FAILED */
    uint64_t offset;
    uint64_t length; /* image data of types other than 1-3: from its start to the end
                        of the file; of run-length data walked
                        (KVF_OPEN_CHECK_IMAGE_DATA), to the end of its last
                        packet, or when the file ends first, to its first
                        missing byte included (KVF_PAST_END) */
} KvfArea;

/* The areas the file names, sorted by offset (ties in the order of
 * KvfAreaKind).  Areas whose offset is 0 are absent and not listed, but
 * for the header, which is always listed.  The image ID is listed when
 * id_length is not 0, the colour map when its length by the size rule is
 * not 0, the image data when image_type is not 0, the footer and what it
 * names in an extended file only.  A stamp's length counts its two size
 * bytes and its pixels (the size bytes alone when they cannot be read), a
 * developer directory's its count and 10 bytes an entry. */
KVF_API size_t kvf_area_count(const KvfReader* reader);
/* Null past the count. */
KVF_API const KvfArea* kvf_area(const KvfReader* reader, size_t index);
/* "header", "image-id", "color-map", "image-data", "footer", "extension",
 * "color-correction-table", "postage-stamp", "scan-line-table",
 * "developer-directory"; "unknown" for other values. */
KVF_API const char* kvf_area_name(KvfAreaKind kind);

/* ---- Problems and verdict -------------------------------------------------- */

typedef enum KvfProblemCode {
    /* errors that make a file unreadable */
    KVF_PROBLEM_NOT_FOUND = 0,
    KVF_PROBLEM_NOT_A_FILE,
    KVF_PROBLEM_UNREADABLE_FOLDER,
    KVF_PROBLEM_READ_FAILED,
    KVF_PROBLEM_OUT_OF_MEMORY,
    /* errors that make a plain file not KVF (an extended one damaged) */
    KVF_PROBLEM_SHORT_FILE,
    KVF_PROBLEM_IMPLAUSIBLE_HEADER,
    /* errors that make a file damaged */
    KVF_PROBLEM_IMPLAUSIBLE_EXTENDED_HEADER,
    KVF_PROBLEM_IMAGE_ID_PAST_END,
    KVF_PROBLEM_SIZE_MISMATCH,
    KVF_PROBLEM_EXTENSION_PAST_END,
    KVF_PROBLEM_COLOR_CORRECTION_PAST_END,
    KVF_PROBLEM_POSTAGE_STAMP_PAST_END,
    KVF_PROBLEM_SCAN_LINE_TABLE_PAST_END,
    KVF_PROBLEM_SCAN_LINE_PAST_END,
    KVF_PROBLEM_DEVELOPER_DIRECTORY_PAST_END,
    /* warnings */
    KVF_PROBLEM_EXTENSION_SIZE,
    KVF_PROBLEM_INCONSISTENT_ALPHA,
    KVF_PROBLEM_BAD_DATE,
    KVF_PROBLEM_UNDEFINED_IMAGE_TYPE,
    /* since 2.1, found with KVF_OPEN_CHECK_IMAGE_DATA: errors that make a
     * file damaged */
    KVF_PROBLEM_COLOR_MAP_PAST_END,
    KVF_PROBLEM_IMAGE_DATA_PAST_END,
    /* warnings */
    KVF_PROBLEM_PACKET_PAST_IMAGE_END,
    KVF_PROBLEM_INDEX_OUTSIDE_MAP,
    KVF_PROBLEM_OVERLAPPING_AREAS,
    /* since 2.1: an error that makes a name unreadable (a path in a list
     * longer than PATH_MAX) */
    KVF_PROBLEM_NAME_TOO_LONG,
    KVF_PROBLEM_CODE_COUNT
} KvfProblemCode;

typedef enum KvfSeverity { KVF_SEVERITY_ERROR = 0, KVF_SEVERITY_WARNING } KvfSeverity;

/* Ordered: a file's verdict is the greatest any of its errors gives. */
typedef enum KvfVerdict {
    KVF_VERDICT_VALID = 0, /* no problem of severity error */
    KVF_VERDICT_DAMAGED,   /* a KVF file with an error */
    KVF_VERDICT_NOT_KVF,   /* a plain file too short or with an implausible header */
    KVF_VERDICT_UNREADABLE /* not found, not a regular file, or unreadable */
} KvfVerdict;

typedef struct KvfProblem {
    uint32_t code;       /* a KvfProblemCode */
    uint32_t severity;   /* a KvfSeverity */
    uint64_t offset;     /* the offset of the area concerned (0 for the whole file); for
                            image-data-past-end the first byte missing, for
                            packet-past-image-end and index-outside-map the
                            first packet or index concerned */
    const char* message; /* one line, no line end, owned by the reader */
} KvfProblem;

/* The problems found, errors first, each severity in the order found. */
KVF_API size_t kvf_problem_count(const KvfReader* reader);
KVF_API const KvfProblem* kvf_problem(const KvfReader* reader, size_t index);
KVF_API KvfVerdict kvf_verdict(const KvfReader* reader);

/* The one table of problem codes: "not-found", "size-mismatch", ...
 * ("unknown" outside the enum), the severity of each, and the verdict an
 * error of that code gives in a plain (extended == 0) or extended file. */
KVF_API const char* kvf_problem_code_name(KvfProblemCode code);
KVF_API KvfSeverity kvf_problem_severity(KvfProblemCode code);
KVF_API KvfVerdict kvf_problem_verdict(KvfProblemCode code, int extended);
/* "valid", "damaged", "not-kvf", "unreadable". */
KVF_API const char* kvf_verdict_name(KvfVerdict verdict);
/* "error", "warning". */
KVF_API const char* kvf_severity_name(KvfSeverity severity);

/* ---- Records ---------------------------------------------------------------- */

/* The 18-byte header at offset 0; every field unsigned. */
typedef struct KvfHeader {
    uint8_t id_length;
    uint8_t color_map_type;
    uint8_t image_type;
    uint8_t color_map_entry_size;
    uint16_t color_map_origin;
    uint16_t color_map_length;
    uint16_t x_origin;
    uint16_t y_origin;
    uint16_t width;
    uint16_t height;
    uint8_t pixel_depth;
    uint8_t image_descriptor;
} KvfHeader;

/* The last 26 bytes of an extended file. */
typedef struct KvfFooter {
    uint32_t extension_offset;
    uint32_t developer_offset;
    char signature[18];
} KvfFooter;

#define KVF_SHORT_TEXT 41
#define KVF_LONG_TEXT 81
#define KVF_COMMENT_LINES 4

/* The 495-byte extension area of a version 2.0 file.  Text fields hold the
 * file's bytes as stored: a terminating zero is not guaranteed. */
typedef struct KvfExtensionArea {
    uint16_t extension_size;
    char author_name[KVF_SHORT_TEXT];
    char author_comments[KVF_COMMENT_LINES][KVF_LONG_TEXT];
    uint16_t save_month;
    uint16_t save_day;
    uint16_t save_year;
    uint16_t save_hour;
    uint16_t save_minute;
    uint16_t save_second;
    char job_name[KVF_SHORT_TEXT];
    uint16_t job_hours;
    uint16_t job_minutes;
    uint16_t job_seconds;
    char software_id[KVF_SHORT_TEXT];
    uint16_t software_version;
    char software_version_letter;
    uint32_t key_color;
    uint16_t aspect_numerator;
    uint16_t aspect_denominator;
    uint16_t gamma_numerator;
    uint16_t gamma_denominator;
    uint32_t color_correction_offset;
    uint32_t postage_stamp_offset;
    uint32_t scan_line_offset;
    uint8_t alpha_attribute;
} KvfExtensionArea;

/* Each null when the area could not be read whole (see the problems). */
KVF_API const KvfHeader* kvf_header(const KvfReader* reader);
/* Null for a plain file. */
KVF_API const KvfFooter* kvf_footer(const KvfReader* reader);
KVF_API const KvfExtensionArea* kvf_extension(const KvfReader* reader);
/* The image ID's bytes (`*length` of them, followed by a zero byte), or null
 * when the file has none or it lies past the end. */
KVF_API const uint8_t* kvf_image_id(const KvfReader* reader, size_t* length);
/* The postage stamp's size; KVF_ABSENT when there is none, KVF_PAST_END when
 * its size bytes lie past the end. */
KVF_API KvfStatus kvf_stamp_size(const KvfReader* reader, uint32_t* width, uint32_t* height);
/* The developer directory's entry count (KVF_ABSENT, KVF_PAST_END). */
KVF_API KvfStatus kvf_developer_entries(const KvfReader* reader, uint32_t* entries);

/* The tables, read on the first call and kept by the reader, under
 * max_table_bytes.  A table that runs past the end is loaded with the
 * missing entries 0 and gives KVF_PAST_END. */
/* 256 entries of A, R, G, B: 1024 values. */
KVF_API KvfStatus kvf_color_correction_table(KvfReader* reader, const uint16_t** entries);
/* `height` row offsets. */
KVF_API KvfStatus kvf_scan_line_table(KvfReader* reader, const uint32_t** offsets, size_t* count);

/* ---- The format's facts ------------------------------------------------------- */

/* The report's text for an image type ("Uncompressed True Color Image ..."). */
KVF_API const char* kvf_image_type_name(uint8_t image_type);
/* 1 for the types the format defines: 0-3, 9-11, 32-35, 128-255. */
KVF_API int kvf_image_type_is_defined(uint8_t image_type);
/* 1 for 9, 10, 11 and 32-35. */
KVF_API int kvf_image_type_is_compressed(uint8_t image_type);
/* 1 for 1, 9, 32-35. */
KVF_API int kvf_image_type_is_color_mapped(uint8_t image_type);
/* 1 for the types whose image the decoder reads: 1-3 and 9-11 (since 2.1). */
KVF_API int kvf_image_type_has_pixels(uint8_t image_type);

/* Descriptor bits 0-3, 4-5 (KvfFirstPixel) and 6-7 (KvfInterleave). */
typedef enum KvfFirstPixel {
    KVF_BOTTOM_LEFT = 0,
    KVF_BOTTOM_RIGHT,
    KVF_TOP_LEFT,
    KVF_TOP_RIGHT
} KvfFirstPixel;
typedef enum KvfInterleave {
    KVF_INTERLEAVE_NONE = 0,
    KVF_INTERLEAVE_TWO_WAY,
    KVF_INTERLEAVE_FOUR_WAY,
    KVF_INTERLEAVE_RESERVED
} KvfInterleave;
KVF_API uint32_t kvf_attribute_bits(uint8_t image_descriptor);
KVF_API KvfFirstPixel kvf_first_pixel(uint8_t image_descriptor);
KVF_API KvfInterleave kvf_interleave(uint8_t image_descriptor);

/* The length a plain uncompressed file (types 1 to 3) must have:
 * 18 + id_length + colour map bytes + pixel bytes, each entry and pixel
 * counted as (bits + 1) / 8 bytes, in 32-bit unsigned arithmetic. */
KVF_API uint32_t kvf_uncompressed_file_size(const KvfHeader* header);
/* The same length without wrapping: each product in 64 bits (since 2.1). */
KVF_API uint64_t kvf_uncompressed_file_size64(const KvfHeader* header);

/* ---- Decoding ------------------------------------------------------------------ */

typedef enum KvfPicture {
    KVF_PICTURE_IMAGE = 0, /* the full image */
    KVF_PICTURE_STAMP      /* the postage stamp */
} KvfPicture;

/* Decoded pixels: 8 bits a channel, rows top first, leftmost pixel first. */
typedef enum KvfPixelFormat {
    KVF_PIXELS_GREY = 1, /* one byte: a grey picture's value; of a colour one
                            (299 R + 587 G + 114 B + 500) / 1000 */
    KVF_PIXELS_RGB = 3,
    KVF_PIXELS_RGBA = 4,
    /* Each pixel's stored bytes, (pixel_depth + 7) / 8 of them, as the file
       holds them (colour-mapped types: the index); rows top first, leftmost
       pixel first (since 2.1). */
    KVF_PIXELS_STORED = 16
} KvfPixelFormat;

/* What a picture holds, before it is decoded. */
typedef struct KvfPictureInfo {
    uint32_t width;
    uint32_t height;
    uint32_t natural_format; /* the KvfPixelFormat that keeps every colour: GREY for grey
                                images, RGBA when the picture has alpha, else RGB */
    uint32_t has_alpha;      /* attribute bits and an alpha attribute of 3 or 4 */
    uint32_t premultiplied;  /* stored colours are multiplied by alpha (divided back) */
    uint32_t color_mapped;
    uint32_t compressed;    /* run-length packets */
    uint32_t top_down;      /* the first row stored is the top row */
    uint32_t right_to_left; /* a stored row's first pixel is its rightmost */
    uint32_t reserved;
} KvfPictureInfo;

/* KVF_NO_IMAGE when the file has no such picture (image type 0, no stamp,
 * a width or height of 0), KVF_UNSUPPORTED for types, depths and layouts
 * the decoder does not know (interleaved images, types 32-35 and the
 * undefined ones, depths other than those the format allows), KVF_PAST_END
 * when the header or the stamp's size bytes lie past the end.
 *
 * The stamp has the image's pixel depth, is never compressed and is read
 * whatever the image's type and interleave (since 2.1; before, it followed
 * the image's type): depth 8 is grey, 15 and 16 are 5-5-5 words, 24 and 32
 * blue, green, red (and alpha) bytes, except in the colour-mapped types
 * (1, 9, 32-35) that have a colour map (color_map_length not 0), where
 * depths 8 and 16 are indices into it.  So a file whose image cannot be
 * decoded can still show its stamp.  Other depths are KVF_UNSUPPORTED. */
KVF_API KvfStatus kvf_picture_info(KvfReader* reader, KvfPicture picture, KvfPictureInfo* info);

/* What one decode reported besides its status. */
typedef struct KvfDecodeWarnings {
    uint64_t index_misses; /* colour indices the map does not hold: opaque black */
    uint32_t first_missed_index;
    uint32_t reserved;
} KvfDecodeWarnings;

/* The whole picture into `pixels` (width x height x format bytes, rows
 * packed), refused with KVF_LIMIT_EXCEEDED past max_image_pixels or
 * max_image_bytes before anything is read.  KVF_TRUNCATED (or
 * KVF_READ_FAILED) leaves the complete rows decoded and the rest 0;
 * kvf_last_failure tells the offset of the first byte missing (or of the
 * failed read) and the rows complete, counted in the order they are
 * stored.  A colour map that runs past the end gives KVF_PAST_END with its
 * offset, before any pixel.  A read that finds the file shorter than it was
 * at open gives KVF_FILE_CHANGED with the read's offset, never zeros in
 * place of the missing bytes.  `warnings` may be null. */
KVF_API KvfStatus kvf_decode(KvfReader* reader, KvfPicture picture, KvfPixelFormat format,
                             void* pixels, size_t length, KvfDecodeWarnings* warnings);

/* Row by row, top row first, holding one row: an uncompressed bottom-up
 * image is read by seeking; of a bottom-up run-length image a first pass
 * over its packets notes where each row starts (and gives a cut file's
 * failure with the first row, as the rows complete are the bottom ones),
 * then each row is decoded from there.  After the last row kvf_decode_row
 * gives KVF_END_OF_IMAGE.  A new kvf_decode_start ends the one before. */
KVF_API KvfStatus kvf_decode_start(KvfReader* reader, KvfPicture picture, KvfPixelFormat format);
/* The next row, width x format bytes.  A failure leaves the row 0 and is
 * given again by every later call. */
KVF_API KvfStatus kvf_decode_row(KvfReader* reader, void* row, size_t length);
/* The warnings of the decode in progress or last ended. */
KVF_API KvfDecodeWarnings kvf_decode_warnings(const KvfReader* reader);

/* ---- Rows in stored order, sizes, scaling (since 2.1) ----------------------- */

/* kvf_decode_start_ex: deliver the rows in the order the file stores them
 * (bottom row first for a bottom-up picture) instead of top row first.  No
 * picture is then ever held whole, whatever its orientation and
 * compression: a bottom-up run-length image needs no note of where its rows
 * start.  kvf_decode_next_row says which row each call delivered. */
#define KVF_DECODE_STORED_ORDER 0x1u

/* kvf_decode_start with flags (KVF_DECODE_...; 0 is kvf_decode_start
 * itself).  Unknown flags give KVF_INVALID_ARGUMENT.  The rows are read
 * with kvf_decode_row or kvf_decode_next_row; KVF_TRUNCATED and
 * KVF_READ_FAILED count the rows complete in the order they are stored, as
 * always, so with KVF_DECODE_STORED_ORDER that count is also how many rows
 * were delivered whole. */
KVF_API KvfStatus kvf_decode_start_ex(KvfReader* reader, KvfPicture picture, KvfPixelFormat format,
                                      uint32_t flags);
/* As kvf_decode_row, and `*y` (when not null) is set to the row delivered,
 * counted from the top (0) whatever the order: with KVF_DECODE_STORED_ORDER
 * a bottom-up picture gives height - 1 first.  On a failure `*y` is the row
 * that could not be delivered; after the last row (KVF_END_OF_IMAGE) it is
 * the picture's height. */
KVF_API KvfStatus kvf_decode_next_row(KvfReader* reader, void* row, size_t length, uint32_t* y);

/* The bytes a decoded picture of `info`'s size takes in `format` (width x
 * height x 1, 3 or 4), into `*bytes`: KVF_OK, KVF_INVALID_ARGUMENT for a
 * null pointer or a format other than KVF_PIXELS_GREY, KVF_PIXELS_RGB and
 * KVF_PIXELS_RGBA (a stored pixel's size is the file's pixel depth's),
 * KVF_LIMIT_EXCEEDED when the product
 * does not fit in a size_t (then `*bytes` is 0).  The size of one row is
 * the same with a height of 1. */
KVF_API KvfStatus kvf_decoded_size(const KvfPictureInfo* info, KvfPixelFormat format,
                                   size_t* bytes);

/* The size of a thumbnail of a `width` x `height` picture whose pixels are
 * `pixel_width` : `pixel_height` wide to high (the extension area's aspect
 * ratio; either 0: square pixels).  The thumbnail has square pixels and
 * the picture's shape as shown; its longer edge is at most `limit`, neither
 * edge is longer than the picture's own (so a scaler only ever shrinks),
 * and the shorter edge is rounded to the nearest pixel, halves up, and at
 * least 1.  A picture of width or height 0 gives that edge 0. */
KVF_API void kvf_thumbnail_size(uint32_t width, uint32_t height, uint32_t limit,
                                uint32_t pixel_width, uint32_t pixel_height, uint32_t* thumb_width,
                                uint32_t* thumb_height);

/* Shrinking a picture with a box filter as its rows arrive: each output
 * pixel is the mean of the source pixels its box covers, colours weighted
 * by their alpha, so that a fully transparent pixel lends no colour.  The
 * source rows are straight RGBA (KVF_PIXELS_RGBA rows of the decoder) and
 * come one by one in either order, top row first or bottom row first (as
 * kvf_decode_next_row gives them), each pushed once; only one output row's
 * sums are held. */
typedef struct KvfScaler KvfScaler;

/* A scaler from `source_width` x `source_height` to `width` x `height`
 * (each at least 1 and at most the source's), writing rows in `format`
 * (KVF_PIXELS_RGB or KVF_PIXELS_RGBA).  Memory comes from `allocator`
 * (null: malloc and free).  KVF_INVALID_ARGUMENT for sizes or a format
 * outside these, KVF_NO_MEMORY when the allocator gives nothing. */
KVF_API KvfStatus kvf_scaler_create(const KvfAllocator* allocator, uint32_t source_width,
                                    uint32_t source_height, uint32_t width, uint32_t height,
                                    KvfPixelFormat format, KvfScaler** scaler);
/* kvf_scaler_push_row: no output row was finished by that row. */
#define KVF_SCALER_NO_ROW UINT32_MAX

/* Adds source row `y` (0: top), `length` at least source_width x 4 bytes.
 * `*finished` (when not null) is set to the number (0: top) of the output
 * row this source row finished, which must then be taken before the next
 * push, or to KVF_SCALER_NO_ROW.  KVF_INVALID_ARGUMENT for a row outside
 * the picture or that does not follow the rows pushed so far in their
 * order (the first must be the top or the bottom row), or a push while a
 * finished output row waits. */
KVF_API KvfStatus kvf_scaler_push_row(KvfScaler* scaler, uint32_t y, const void* rgba,
                                      size_t length, uint32_t* finished);
/* Writes the finished output row (width x 3 or 4 bytes).
 * KVF_INVALID_ARGUMENT when no row is finished or `length` is short. */
KVF_API KvfStatus kvf_scaler_take_row(KvfScaler* scaler, void* row, size_t length);
/* Releases the scaler; null is allowed. */
KVF_API void kvf_scaler_destroy(KvfScaler* scaler);

/* The colour map's color_map_length entries (since 2.1), in GREY, RGB,
 * RGBA (alpha as the picture keeps it) or STORED ((entry size + 7) / 8
 * bytes an entry, as the file holds them), into `entries`.  KVF_ABSENT
 * when the header gives no entry, KVF_UNSUPPORTED for an entry size other
 * than 15, 16, 24 and 32, KVF_PAST_END when the map does not lie wholly in
 * the file, KVF_LIMIT_EXCEEDED past max_table_bytes. */
KVF_API KvfStatus kvf_decode_color_map(KvfReader* reader, KvfPixelFormat format, void* entries,
                                       size_t length);

/* ---- The developer directory (since 2.1) ----------------------------------- */

/* One entry of the directory: 10 bytes after the 2-byte count. */
typedef struct KvfDeveloperEntry {
    uint16_t tag;
    uint16_t reserved;
    uint32_t offset;    /* of the entry's bytes */
    uint32_t size;      /* bytes */
    uint32_t status;    /* KVF_OK when the bytes lie wholly inside the file, else KVF_PAST_END */
} KvfDeveloperEntry;

/* Entry `index` (below the count of kvf_developer_entries): KVF_PAST_END
 * when the entry's 10 bytes lie past the end, KVF_ABSENT past the count. */
KVF_API KvfStatus kvf_developer_entry(KvfReader* reader, size_t index, KvfDeveloperEntry* entry);
/* The entry's `size` bytes into `bytes` (`length` at least `size`);
 * KVF_PAST_END when they do not lie wholly inside the file. */
KVF_API KvfStatus kvf_developer_bytes(KvfReader* reader, size_t index, void* bytes,
                                      size_t length);

/* ---- Writing (since 2.1) ------------------------------------------------------- */

/* A writer makes one KVF file from rows of pixels and the records set
 * before the first row.  Its calls, in order: kvf_writer_create; one
 * output (kvf_writer_to_path, _to_descriptor or _to_callback);
 * kvf_writer_set_image; any of the other kvf_writer_set_ calls and
 * kvf_writer_add_developer_entry; kvf_writer_write_rows until every row is
 * given; kvf_writer_finish; kvf_writer_close.  Every call returns a
 * KvfStatus; kvf_writer_last_failure names the field refused or the errno
 * of the failed write.  Once a call fails with anything but
 * KVF_INVALID_ARGUMENT or KVF_LIMIT_EXCEEDED from a set call, the writer is
 * spoiled: every later call gives that failure again.  Nothing prints,
 * nothing is global; the allocator and limits of the KvfOptions hold.
 *
 * Rows are given top row first (or, with KVF_WRITE_ROWS_STORED_ORDER, in
 * the order the file stores them), leftmost pixel first.  A top-down file
 * is written as the rows come; a bottom-up one (the default) is spooled, in
 * memory up to max_image_bytes or 16 MiB, whichever is less, beyond that
 * in an unlinked temporary file in TMPDIR (else /tmp), and copied out in
 * stored order by kvf_writer_finish.  Run-length rows never cross a scan
 * line and are never longer than the uncompressed row plus one byte per
 * 128 pixels. */
typedef struct KvfWriter KvfWriter;

/* What a refusal names. */
typedef enum KvfWriterField {
    KVF_FIELD_NONE = 0,
    KVF_FIELD_OUTPUT,      /* the output: opening, writing, renaming */
    KVF_FIELD_ORDER,       /* a call out of order, or a null argument */
    KVF_FIELD_WIDTH,
    KVF_FIELD_HEIGHT,
    KVF_FIELD_IMAGE_TYPE,
    KVF_FIELD_PIXEL_DEPTH,
    KVF_FIELD_ATTRIBUTE_BITS,
    KVF_FIELD_FIRST_PIXEL,
    KVF_FIELD_FLAGS,
    KVF_FIELD_IMAGE_ID,
    KVF_FIELD_COLOR_MAP,
    KVF_FIELD_AUTHOR_NAME,
    KVF_FIELD_AUTHOR_COMMENTS, /* the line in `index` */
    KVF_FIELD_JOB_NAME,
    KVF_FIELD_SOFTWARE_ID,
    KVF_FIELD_EXTENSION,
    KVF_FIELD_COLOR_CORRECTION,
    KVF_FIELD_STAMP,
    KVF_FIELD_DEVELOPER_ENTRY, /* the entry in `index` */
    KVF_FIELD_PIXELS,
    KVF_FIELD_FILE_SIZE, /* the file's areas would lie past 4 GiB */
    KVF_FIELD_ORIGIN     /* x_origin or y_origin past 65535 */
} KvfWriterField;

/* "width", "author_name", "file_size", ...; "none" for KVF_FIELD_NONE,
 * "unknown" outside the enum. */
KVF_API const char* kvf_writer_field_name(KvfWriterField field);

typedef struct KvfWriterFailure {
    uint32_t status;      /* a KvfStatus */
    int32_t system_error; /* errno for KVF_OPEN_FAILED and KVF_WRITE_FAILED, else 0 */
    uint32_t field;       /* a KvfWriterField */
    uint32_t index;       /* the comment line or developer entry; else 0 */
    uint64_t offset;      /* KVF_WRITE_FAILED: bytes of the file written before it */
} KvfWriterFailure;

/* kvf_writer_write_rows: rows come in the order the file stores them. */
#define KVF_WRITE_ROWS_STORED_ORDER 0x1u
/* A plain file: no footer, extension area, stamp, tables or developer
 * directory.  (Pixels whose last 26 bytes read as a footer make a plain
 * file that readers take for an extended one: the format cannot tell.) */
#define KVF_WRITE_PLAIN 0x2u
/* A postage stamp made from the rows as they pass: at most 64 x 64, the
 * image's aspect kept, its depth and colour map; each pixel the box
 * filter's mean of its box, or for colour-mapped images the box's centre
 * pixel. */
#define KVF_WRITE_STAMP 0x4u
/* A scan-line table: entry i the offset of the i-th row as stored. */
#define KVF_WRITE_SCAN_LINE_TABLE 0x8u

/* What the header says.  The image ID and the colour map fields come from
 * their own calls. */
typedef struct KvfWriteImage {
    size_t size;             /* sizeof(KvfWriteImage): set by kvf_write_image_init */
    uint32_t width;          /* 1 to 65535 */
    uint32_t height;         /* 1 to 65535 */
    uint32_t image_type;     /* 1, 2, 3 or, run-length, 9, 10, 11 */
    uint32_t pixel_depth;    /* 1 and 9: 8 or 16; 2 and 10: 15, 16, 24, 32; 3 and 11: 8 */
    uint32_t attribute_bits; /* descriptor bits 0-3 */
    uint32_t first_pixel;    /* a KvfFirstPixel: KVF_BOTTOM_LEFT by default */
    uint32_t x_origin;       /* 0 to 65535 */
    uint32_t y_origin;
    uint32_t flags; /* KVF_WRITE_... */
    uint32_t reserved;
} KvfWriteImage;

/* Zeros, with `size` set: a bottom-left image whose fields are still to be
 * filled in. */
KVF_API void kvf_write_image_init(KvfWriteImage* image);

/* Sends the file's bytes: 0 when all `length` were taken, else an errno
 * value. */
typedef int (*KvfWriteFunction)(void* context, const void* data, size_t length);

/* A writer with these options (null: the defaults). */
KVF_API KvfStatus kvf_writer_create(const KvfOptions* options, KvfWriter** writer);
/* Releases everything.  Before a successful kvf_writer_finish, a file
 * begun at a path is removed, and nothing is left at the path.  Null is
 * allowed. */
KVF_API void kvf_writer_close(KvfWriter* writer);
/* The last failure (status KVF_OK when none). */
KVF_API KvfWriterFailure kvf_writer_last_failure(const KvfWriter* writer);

/* The output, one per writer, before kvf_writer_set_image.  A path is
 * written through a temporary file beside it (mode 0666 less the umask),
 * renamed onto it by kvf_writer_finish.  A descriptor is written from its
 * position on, in order (a pipe will do), and stays the caller's. */
KVF_API KvfStatus kvf_writer_to_path(KvfWriter* writer, const char* path);
KVF_API KvfStatus kvf_writer_to_descriptor(KvfWriter* writer, int descriptor);
KVF_API KvfStatus kvf_writer_to_callback(KvfWriter* writer, KvfWriteFunction write,
                                         void* context);

/* The header's fields, checked now: KVF_INVALID_ARGUMENT naming the field.
 * Once, before any other set call. */
KVF_API KvfStatus kvf_writer_set_image(KvfWriter* writer, const KvfWriteImage* image);
/* 0 to 255 bytes. */
KVF_API KvfStatus kvf_writer_set_image_id(KvfWriter* writer, const void* id, size_t length);
/* `length` entries for indices `origin` on (origin + length at most 65536)
 * of `entry_size` bits (15, 16, 24, 32), given in RGB, RGBA or STORED
 * (written as given).  Needed by the colour-mapped types, allowed for the
 * others. */
KVF_API KvfStatus kvf_writer_set_color_map(KvfWriter* writer, uint32_t origin, uint32_t length,
                                           uint32_t entry_size, KvfPixelFormat format,
                                           const void* entries, size_t bytes);
/* The extension area's fields; extension_size and the three offsets are the
 * writer's.  Each text must end with a zero byte inside its field (at most
 * 40 or 80 bytes before it): a longer one is refused naming the field,
 * never cut.  Without this call the area is all 0 but for alpha_attribute,
 * 3 when the image has attribute bits. */
KVF_API KvfStatus kvf_writer_set_extension(KvfWriter* writer, const KvfExtensionArea* extension);
/* 256 entries of A, R, G, B: 1024 values. */
KVF_API KvfStatus kvf_writer_set_color_correction(KvfWriter* writer, const uint16_t* entries);
/* A postage stamp given whole (1 to 255 pixels each way, rows top first),
 * in the formats kvf_writer_write_rows takes; not with KVF_WRITE_STAMP. */
KVF_API KvfStatus kvf_writer_set_stamp(KvfWriter* writer, uint32_t width, uint32_t height,
                                       KvfPixelFormat format, const void* pixels, size_t length);
/* One more developer directory entry (at most 65535, their bytes under
 * max_table_bytes in all). */
KVF_API KvfStatus kvf_writer_add_developer_entry(KvfWriter* writer, uint16_t tag,
                                                 const void* bytes, size_t length);

/* `rows` rows of width pixels, packed, `length` bytes at least.  True
 * colour takes GREY, RGB, RGBA and STORED; grey GREY and STORED;
 * colour-mapped STORED (the indices) only.  15 and 16 bits keep 5 bits a
 * colour and set the attribute bit (16 bits) where alpha is 128 or more;
 * 32 bits keep the alpha byte (RGB: 255), multiplied in when the alpha
 * attribute is 4.  The first row checks the records as a whole and that
 * the file will end within 4 GiB (KVF_LIMIT_EXCEEDED, KVF_FIELD_FILE_SIZE),
 * before any byte is written. */
KVF_API KvfStatus kvf_writer_write_rows(KvfWriter* writer, KvfPixelFormat format,
                                        const void* pixels, size_t length, uint32_t rows);
/* Writes what comes after the last row and, for a path, renames the file
 * onto it; the first failed write's errno is in the failure. */
KVF_API KvfStatus kvf_writer_finish(KvfWriter* writer);

#ifdef __cplusplus
}
#endif

#endif /* KVF_KVF_H */
