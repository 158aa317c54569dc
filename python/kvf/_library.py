"""libkvf.so.2 loaded through ctypes: its records and the prototypes of its
functions, as include/kvf/kvf.h declares them.

The library is found by its SONAME, or at the path in the environment
variable KVF_LIBRARY (the build tree and the tests set it).
"""

import ctypes
import os

SONAME = "libkvf.so.2"
LIBRARY_VARIABLE = "KVF_LIBRARY"
VERSION_MAJOR = 2

# KvfPicture
PICTURE_IMAGE = 0
PICTURE_STAMP = 1

# KvfPixelFormat
PIXELS_GREY = 1
PIXELS_RGB = 3
PIXELS_RGBA = 4
PIXELS_STORED = 16

# kvf_decode_start_ex flags
DECODE_STORED_ORDER = 0x1

# KvfOptions.flags
OPEN_TRY_EXTENSIONS = 0x1
OPEN_STOP_AT_ERROR = 0x2
OPEN_CHECK_IMAGE_DATA = 0x4

NO_LIMIT = 2**64 - 1

SHORT_TEXT = 41
LONG_TEXT = 81
COMMENT_LINES = 4

c_u8 = ctypes.c_uint8
c_u16 = ctypes.c_uint16
c_u32 = ctypes.c_uint32
c_u64 = ctypes.c_uint64
c_i32 = ctypes.c_int32


class KvfFailure(ctypes.Structure):
    _fields_ = [
        ("status", c_u32),
        ("system_error", c_i32),
        ("offset", c_u64),
        ("rows_complete", c_u32),
        ("reserved", c_u32),
    ]


_allocate_function = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
_release_function = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p)


class KvfAllocator(ctypes.Structure):
    _fields_ = [
        ("allocate", _allocate_function),
        ("release", _release_function),
        ("context", ctypes.c_void_p),
    ]


class KvfLimits(ctypes.Structure):
    _fields_ = [
        ("max_image_bytes", c_u64),
        ("max_image_pixels", c_u64),
        ("max_table_bytes", c_u64),
    ]


class KvfOptions(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_size_t),
        ("allocator", KvfAllocator),
        ("limits", KvfLimits),
        ("flags", c_u32),
        ("reserved", c_u32),
    ]


class KvfArea(ctypes.Structure):
    _fields_ = [
        ("kind", c_u32),
        ("status", c_u32),
        ("offset", c_u64),
        ("length", c_u64),
    ]


class KvfProblem(ctypes.Structure):
    _fields_ = [
        ("code", c_u32),
        ("severity", c_u32),
        ("offset", c_u64),
        ("message", ctypes.c_char_p),
    ]


class KvfHeader(ctypes.Structure):
    _fields_ = [
        ("id_length", c_u8),
        ("color_map_type", c_u8),
        ("image_type", c_u8),
        ("color_map_entry_size", c_u8),
        ("color_map_origin", c_u16),
        ("color_map_length", c_u16),
        ("x_origin", c_u16),
        ("y_origin", c_u16),
        ("width", c_u16),
        ("height", c_u16),
        ("pixel_depth", c_u8),
        ("image_descriptor", c_u8),
    ]


class KvfFooter(ctypes.Structure):
    _fields_ = [
        ("extension_offset", c_u32),
        ("developer_offset", c_u32),
        ("signature", ctypes.c_char * 18),
    ]


class KvfExtensionArea(ctypes.Structure):
    _fields_ = [
        ("extension_size", c_u16),
        ("author_name", ctypes.c_char * SHORT_TEXT),
        ("author_comments", (ctypes.c_char * LONG_TEXT) * COMMENT_LINES),
        ("save_month", c_u16),
        ("save_day", c_u16),
        ("save_year", c_u16),
        ("save_hour", c_u16),
        ("save_minute", c_u16),
        ("save_second", c_u16),
        ("job_name", ctypes.c_char * SHORT_TEXT),
        ("job_hours", c_u16),
        ("job_minutes", c_u16),
        ("job_seconds", c_u16),
        ("software_id", ctypes.c_char * SHORT_TEXT),
        ("software_version", c_u16),
        ("software_version_letter", ctypes.c_char),
        ("key_color", c_u32),
        ("aspect_numerator", c_u16),
        ("aspect_denominator", c_u16),
        ("gamma_numerator", c_u16),
        ("gamma_denominator", c_u16),
        ("color_correction_offset", c_u32),
        ("postage_stamp_offset", c_u32),
        ("scan_line_offset", c_u32),
        ("alpha_attribute", c_u8),
    ]


class KvfPictureInfo(ctypes.Structure):
    _fields_ = [
        ("width", c_u32),
        ("height", c_u32),
        ("natural_format", c_u32),
        ("has_alpha", c_u32),
        ("premultiplied", c_u32),
        ("color_mapped", c_u32),
        ("compressed", c_u32),
        ("top_down", c_u32),
        ("right_to_left", c_u32),
        ("reserved", c_u32),
    ]


class KvfDecodeWarnings(ctypes.Structure):
    _fields_ = [
        ("index_misses", c_u64),
        ("first_missed_index", c_u32),
        ("reserved", c_u32),
    ]


# Every record above, by its C name: the layout test compares each with the
# compiler's sizeof and offsetof.
RECORDS = {
    cls.__name__: cls
    for cls in (
        KvfFailure,
        KvfAllocator,
        KvfLimits,
        KvfOptions,
        KvfArea,
        KvfProblem,
        KvfHeader,
        KvfFooter,
        KvfExtensionArea,
        KvfPictureInfo,
        KvfDecodeWarnings,
    )
}

_reader_p = ctypes.c_void_p
_p = ctypes.POINTER
_status = ctypes.c_int  # a C enum

# name: (result type, argument types)
_PROTOTYPES = {
    "kvf_version": (c_u32, []),
    "kvf_version_text": (ctypes.c_char_p, []),
    "kvf_status_text": (ctypes.c_char_p, [_status]),
    "kvf_options_init": (None, [_p(KvfOptions)]),
    "kvf_create": (_status, [_p(KvfOptions), _p(_reader_p)]),
    "kvf_close": (None, [_reader_p]),
    "kvf_open_path": (_status, [_reader_p, ctypes.c_char_p]),
    "kvf_open_descriptor": (_status, [_reader_p, ctypes.c_int]),
    "kvf_open_memory": (_status, [_reader_p, ctypes.c_void_p, ctypes.c_size_t]),
    "kvf_last_failure": (KvfFailure, [_reader_p]),
    "kvf_path": (ctypes.c_char_p, [_reader_p]),
    "kvf_file_size": (c_u64, [_reader_p]),
    "kvf_is_extended": (ctypes.c_int, [_reader_p]),
    "kvf_area_count": (ctypes.c_size_t, [_reader_p]),
    "kvf_area": (_p(KvfArea), [_reader_p, ctypes.c_size_t]),
    "kvf_area_name": (ctypes.c_char_p, [ctypes.c_int]),
    "kvf_problem_count": (ctypes.c_size_t, [_reader_p]),
    "kvf_problem": (_p(KvfProblem), [_reader_p, ctypes.c_size_t]),
    "kvf_verdict": (ctypes.c_int, [_reader_p]),
    "kvf_problem_code_name": (ctypes.c_char_p, [ctypes.c_int]),
    "kvf_verdict_name": (ctypes.c_char_p, [ctypes.c_int]),
    "kvf_severity_name": (ctypes.c_char_p, [ctypes.c_int]),
    "kvf_header": (_p(KvfHeader), [_reader_p]),
    "kvf_footer": (_p(KvfFooter), [_reader_p]),
    "kvf_extension": (_p(KvfExtensionArea), [_reader_p]),
    "kvf_image_id": (_p(c_u8), [_reader_p, _p(ctypes.c_size_t)]),
    "kvf_stamp_size": (_status, [_reader_p, _p(c_u32), _p(c_u32)]),
    "kvf_developer_entries": (_status, [_reader_p, _p(c_u32)]),
    "kvf_image_type_name": (ctypes.c_char_p, [c_u8]),
    "kvf_image_type_is_defined": (ctypes.c_int, [c_u8]),
    "kvf_picture_info": (_status, [_reader_p, ctypes.c_int, _p(KvfPictureInfo)]),
    "kvf_decode": (
        _status,
        [_reader_p, ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t,
         _p(KvfDecodeWarnings)],
    ),
    "kvf_decode_start_ex": (_status, [_reader_p, ctypes.c_int, ctypes.c_int, c_u32]),
    "kvf_decode_next_row": (
        _status, [_reader_p, ctypes.c_void_p, ctypes.c_size_t, _p(c_u32)]),
    "kvf_read_bytes": (
        _status, [_reader_p, c_u64, ctypes.c_void_p, ctypes.c_size_t, _p(ctypes.c_size_t)]),
}


class Library:
    """The loaded library: each function of _PROTOTYPES as an attribute."""

    def __init__(self, handle, origin):
        self.handle = handle
        self.origin = origin
        for name, (result, arguments) in _PROTOTYPES.items():
            function = getattr(handle, name)
            function.restype = result
            function.argtypes = arguments
            setattr(self, name, function)


def _load_failure(text):
    return ImportError("kvf: " + text)


def load():
    """The library at $KVF_LIBRARY when that is set, else the one the dynamic
    linker finds as libkvf.so.2; ImportError naming both ways when it cannot
    be loaded or is not of major version 2."""
    path = os.environ.get(LIBRARY_VARIABLE)
    if path:
        try:
            handle = ctypes.CDLL(path)
        except OSError as error:
            raise _load_failure(
                f"cannot load {path} named by {LIBRARY_VARIABLE} ({error}); "
                f"unset {LIBRARY_VARIABLE} to use {SONAME} as the system finds it"
            ) from None
        origin = path
    else:
        try:
            handle = ctypes.CDLL(SONAME)
        except OSError as error:
            raise _load_failure(
                f"cannot load {SONAME} ({error}); install the libkvf2 package, "
                f"or set {LIBRARY_VARIABLE} to the path of the library"
            ) from None
        origin = SONAME
    try:
        library = Library(handle, origin)
    except AttributeError as error:
        raise _load_failure(f"{origin} is not libkvf 2: {error}") from None
    version = library.kvf_version()
    if version // 10000 != VERSION_MAJOR:
        raise _load_failure(
            f"{origin} is libkvf {library.kvf_version_text().decode()}, "
            f"not of major version {VERSION_MAJOR}"
        )
    return library
