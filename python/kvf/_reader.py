"""The reader: one C reader opened on a path, a buffer or a file object."""

import ctypes
import dataclasses
import errno
import functools
import io
import os
import stat
import tempfile
import threading

from . import _library as lib
from ._errors import Error, Status, error_for
from ._pixels import MODES, DecodedImage, allocate
from ._records import (Area, Extension, Footer, Header, PictureInfo, Problem, Text,
                       text_of)

_library = lib.load()

NO_LIMIT = lib.NO_LIMIT
DEFAULT_LIMIT = 1 << 30

_FORMAT_MODES = {lib.PIXELS_GREY: "L", lib.PIXELS_RGB: "RGB", lib.PIXELS_RGBA: "RGBA"}

# A file object read through read() is held in memory up to this size
# (16 MiB), as the programs hold standard input; past it, in an unlinked
# temporary file.
SPOOL_MEMORY = 16 << 20
_READ_BLOCK = 1 << 16


def _name(text_pointer):
    return text_pointer.decode("ascii", "replace")


def status_text(status):
    """The library's short English text for a status ("ok", ...)."""
    return _name(_library.kvf_status_text(int(status)))


@dataclasses.dataclass(frozen=True)
class Limits:
    """Bounds on what an untrusted file can make the reader hold.

    ``max_pixels``: width x height of a picture to decode; ``max_bytes``:
    decoded bytes held at once; ``max_table_bytes``: a colour map,
    scan-line or colour-correction table.  None keeps the library's default
    (1 GiB, or 1 Gi pixels); :data:`NO_LIMIT` lifts a limit.
    """

    max_pixels: object = None
    max_bytes: object = None
    max_table_bytes: object = None

    def __post_init__(self):
        for field in dataclasses.fields(self):
            value = getattr(self, field.name)
            if value is None:
                continue
            if not isinstance(value, int) or isinstance(value, bool):
                raise TypeError(f"Limits.{field.name} must be an int or None, not {value!r}")
            if not 1 <= value <= NO_LIMIT:
                raise ValueError(f"Limits.{field.name} must lie in 1 to 2**64 - 1, not {value}")

    def _options(self, flags):
        """The C options of these limits and flags, made once for each."""
        cache = self.__dict__.setdefault("_made_options", {})
        options = cache.get(flags)
        if options is None:
            options = lib.KvfOptions()
            _library.kvf_options_init(ctypes.byref(options))
            options.limits = lib.KvfLimits(max_image_bytes=self.max_bytes or 0,
                                           max_image_pixels=self.max_pixels or 0,
                                           max_table_bytes=self.max_table_bytes or 0)
            options.flags |= flags
            cache[flags] = options
        return options

    def _effective(self, name):
        value = getattr(self, name)
        return DEFAULT_LIMIT if value is None else value


_DEFAULT_LIMITS = Limits()


def _buffer_of(data):
    """(address, length, objects to keep alive) for a bytes-like object;
    a copy only for a buffer that is neither bytes nor writable and
    contiguous.  The views among the objects come first: releasing them
    after the rest lets go of the caller's buffer."""
    if isinstance(data, bytes):
        return ctypes.cast(ctypes.c_char_p(data), ctypes.c_void_p).value or 0, len(data), [data]
    view = memoryview(data)
    if view.contiguous and not view.readonly:
        flat = view.cast("B")
        array = (ctypes.c_char * flat.nbytes).from_buffer(flat)
        return ctypes.addressof(array), flat.nbytes, [view, flat, array]
    if isinstance(view.obj, bytes) and view.nbytes == len(view.obj):
        whole = view.obj
        view.release()
        return _buffer_of(whole)
    copy = view.tobytes()
    view.release()
    return _buffer_of(copy)


def _holding(method):
    """The method run with the reader held, so that close() waits for it
    rather than freeing the C reader under a running call."""
    @functools.wraps(method)
    def held(self, *arguments, **keywords):
        with self._lock:
            return method(self, *arguments, **keywords)
    return held


def _in_place_descriptor(file):
    """The descriptor of a plain binary file opened for reading, whose
    bytes at every position are its descriptor's: exactly an io.FileIO, or
    an io.BufferedReader or io.BufferedRandom straight over one, on a
    regular file.  None for anything else (a wrapper that decompresses or
    reads a part, a subclass, a pipe)."""
    raw = file.raw if type(file) in (io.BufferedReader, io.BufferedRandom) else file
    if type(raw) is not io.FileIO:
        return None
    try:
        if not file.readable() or file.closed:
            return None
        descriptor = raw.fileno()
        return descriptor if stat.S_ISREG(os.fstat(descriptor).st_mode) else None
    except (OSError, ValueError):
        return None


def _spool_folder():
    return os.environ.get("TMPDIR") or "/tmp"


def _open_spool():
    """An unlinked temporary file in $TMPDIR (else /tmp), as the programs
    make for standard input: nameless where the file system can, else named
    and its name removed at once."""
    folder = _spool_folder()
    try:
        return os.open(folder, os.O_TMPFILE | os.O_RDWR | os.O_CLOEXEC, 0o600)
    except OSError as error:
        if error.errno not in (errno.EOPNOTSUPP, errno.EISDIR, errno.EINVAL):
            raise
    descriptor, name = tempfile.mkstemp(prefix=".kvf-python-", dir=folder)
    os.unlink(name)
    return descriptor


def _write_all(descriptor, data):
    view = memoryview(data)
    while view:
        view = view[os.write(descriptor, view):]


class Reader:
    """A KVF file opened and scanned once by the library.

    Made by :func:`open`.  Its properties give what the scan found: the
    records (:attr:`header`, :attr:`footer`, :attr:`extension`,
    :attr:`image_id`), the :attr:`areas` in file order, the
    :attr:`problems` and the :attr:`verdict`; :meth:`decode` and
    :meth:`stamp` decode the image and the postage stamp.  A context manager:
    leaving the ``with`` block closes it.  Each call holds the reader while
    it runs: calls from several threads take turns, and :meth:`close` waits
    for a running decode.
    """

    def __init__(self, source, *, limits=None, try_extensions=False, check_image_data=False):
        """See :func:`open`."""
        self._lock = threading.RLock()
        self._handle = None
        self._descriptor = None
        self._keep = []
        self._source_path = None
        self.limits = _DEFAULT_LIMITS if limits is None else limits
        if not isinstance(self.limits, Limits):
            raise TypeError(f"limits must be a kvf.Limits, not {type(limits).__name__}")

        flags = ((lib.OPEN_TRY_EXTENSIONS if try_extensions else 0)
                 | (lib.OPEN_CHECK_IMAGE_DATA if check_image_data else 0))
        options = self.limits._options(flags)
        handle = ctypes.c_void_p()
        status = _library.kvf_create(ctypes.byref(options), ctypes.byref(handle))
        if status != Status.OK:
            raise error_for(status, status_text(status))
        self._handle = handle

        try:
            self._open(source)
        except BaseException:
            self.close()
            raise

    def _open(self, source):
        filename = None
        if isinstance(source, (str, os.PathLike)):
            filename = os.fspath(source)
            self._source_path = filename
            status = _library.kvf_open_path(self._handle, os.fsencode(filename))
        elif isinstance(source, (bytes, bytearray, memoryview)) or _is_buffer(source):
            status = self._open_memory(source)
        elif hasattr(source, "read"):
            status = self._open_file_object(source)
            filename = getattr(source, "name", None)
            if not isinstance(filename, (str, bytes)):
                filename = None
        else:
            raise TypeError("kvf.open takes a path, a bytes-like object or a binary file "
                            f"object, not {type(source).__name__}")
        if status != Status.OK:
            raise self._failure(status, filename)

    def _open_memory(self, data):
        address, length, self._keep = _buffer_of(data)
        return _library.kvf_open_memory(self._handle, ctypes.c_void_p(address), length)

    def _open_descriptor(self, descriptor):
        self._descriptor = descriptor
        return _library.kvf_open_descriptor(self._handle, descriptor)

    def _open_file_object(self, file):
        descriptor = _in_place_descriptor(file)
        if descriptor is not None:
            return self._open_descriptor(os.dup(descriptor))
        # Anything else through read(), from its start when it can seek: in
        # memory up to SPOOL_MEMORY, beyond that in a temporary file.
        if getattr(file, "seekable", lambda: False)():
            file.seek(0)
        held = bytearray()
        while True:
            block = self._read_block(file)
            if not block:
                return self._open_memory(held)
            held += block
            if len(held) > SPOOL_MEMORY:
                break
        spool = _open_spool()
        try:
            _write_all(spool, held)
            del held
            while True:
                block = self._read_block(file)
                if not block:
                    break
                _write_all(spool, block)
        except BaseException:
            os.close(spool)
            raise
        return self._open_descriptor(spool)

    @staticmethod
    def _read_block(file):
        block = file.read(_READ_BLOCK)
        if block is None:
            raise BlockingIOError(errno.EAGAIN, "kvf.open needs a blocking file object: "
                                  "read() gave None")
        if not isinstance(block, (bytes, bytearray, memoryview)):
            raise TypeError("kvf.open needs a binary file object: read() gave "
                            f"{type(block).__name__}")
        return block

    def _failure(self, status, filename=None, image=None, area=None):
        failure = _library.kvf_last_failure(self._handle)
        return error_for(status, status_text(status), offset=failure.offset,
                         system_error=failure.system_error, filename=filename,
                         rows_complete=failure.rows_complete, image=image, area=area)

    def _live(self):
        if self._handle is None:
            raise ValueError("the kvf.Reader is closed")
        return self._handle

    # ---- lifetime ----

    def close(self):
        """Releases the C reader and everything it holds: a descriptor of
        its own, and the caller's buffer it read in place (a bytearray can
        be resized again at once).  A call running in another thread is
        waited for.  The reader can no longer be used; closing twice is
        allowed."""
        lock = getattr(self, "_lock", None)
        if lock is None:
            return
        with lock:
            if self._handle is not None:
                _library.kvf_close(self._handle)
                self._handle = None
            if self._descriptor is not None:
                os.close(self._descriptor)
                self._descriptor = None
            views = [kept for kept in self._keep if isinstance(kept, memoryview)]
            # The ctypes array goes first: it holds an export of the view.
            self._keep = []
            for view in reversed(views):
                try:
                    view.release()
                except BufferError:
                    pass

    @property
    def closed(self):
        """True once :meth:`close` was called."""
        return self._handle is None

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __del__(self):
        # At the interpreter's exit the library may already be gone.
        if _library is not None:
            self.close()

    def __repr__(self):
        if self.closed:
            return "<kvf.Reader closed>"
        name = f"{self.path} " if self.path else ""
        return f"<kvf.Reader {name}{self.verdict}, {self.size} bytes>"

    # ---- the file ----

    @functools.cached_property
    @_holding
    def path(self):
        """The name opened (the trial name found with ``try_extensions``);
        None for a buffer or a file object."""
        name = _library.kvf_path(self._live())
        return os.fsdecode(name) if name is not None else None

    @functools.cached_property
    @_holding
    def size(self):
        """The file's size in bytes."""
        return _library.kvf_file_size(self._live())

    @functools.cached_property
    @_holding
    def extended(self):
        """True when the file ends with the version 2.0 footer."""
        return bool(_library.kvf_is_extended(self._live()))

    @functools.cached_property
    @_holding
    def verdict(self):
        """"valid", "damaged", "not-kvf" or "unreadable", as kvfinfo
        ``--check`` says."""
        return _name(_library.kvf_verdict_name(_library.kvf_verdict(self._live())))

    @functools.cached_property
    @_holding
    def problems(self):
        """The problems found, errors first: a tuple of :class:`Problem`."""
        handle = self._live()
        found = []
        for index in range(_library.kvf_problem_count(handle)):
            p = _library.kvf_problem(handle, index).contents
            found.append(Problem(
                code=_name(_library.kvf_problem_code_name(p.code)),
                severity=_name(_library.kvf_severity_name(p.severity)),
                message=str(Text(p.message or b"")),
                offset=p.offset))
        return tuple(found)

    @functools.cached_property
    @_holding
    def areas(self):
        """The areas the file names, sorted by offset: a tuple of
        :class:`Area`."""
        handle = self._live()
        found = []
        for index in range(_library.kvf_area_count(handle)):
            a = _library.kvf_area(handle, index).contents
            found.append(Area(kind=_name(_library.kvf_area_name(a.kind)), offset=a.offset,
                              length=a.length, status=_status(a.status)))
        return tuple(found)

    # ---- records ----

    @functools.cached_property
    @_holding
    def header(self):
        """The :class:`Header`; None when the file is too short for one."""
        pointer = _library.kvf_header(self._live())
        if not pointer:
            return None
        h = pointer.contents
        return Header(*[getattr(h, name) for name in _HEADER_FIELDS],
                      _name(_library.kvf_image_type_name(h.image_type)))

    @functools.cached_property
    @_holding
    def footer(self):
        """The :class:`Footer` of an extended file; None for a plain file."""
        pointer = _library.kvf_footer(self._live())
        if not pointer:
            return None
        f = pointer.contents
        return Footer(extension_offset=f.extension_offset, developer_offset=f.developer_offset,
                      signature=bytes(ctypes.string_at(ctypes.addressof(f) +
                                                       lib.KvfFooter.signature.offset, 18)))

    @functools.cached_property
    @_holding
    def extension(self):
        """The :class:`Extension` area; None when the file has none or it
        could not be read whole."""
        pointer = _library.kvf_extension(self._live())
        if not pointer:
            return None
        e = pointer.contents
        fields = {}
        for name, kind in lib.KvfExtensionArea._fields_:
            if name == "author_comments":
                fields[name] = tuple(text_of(line) for line in e.author_comments)
            elif name == "software_version_letter":
                fields[name] = Text(e.software_version_letter)
            elif issubclass(kind, ctypes.Array):
                fields[name] = text_of(_field_bytes(e, name))
            else:
                fields[name] = getattr(e, name)
        return Extension(**fields)

    @functools.cached_property
    @_holding
    def image_id(self):
        """The image ID as :class:`Text` (its bytes up to the first zero);
        None when the file has none or it lies past the end."""
        length = ctypes.c_size_t()
        pointer = _library.kvf_image_id(self._live(), ctypes.byref(length))
        if not pointer:
            return None
        return text_of(ctypes.string_at(pointer, length.value))

    @functools.cached_property
    @_holding
    def stamp_size(self):
        """The postage stamp's (width, height); None when there is none or
        its size bytes lie past the end."""
        width, height = ctypes.c_uint32(), ctypes.c_uint32()
        status = _library.kvf_stamp_size(self._live(), ctypes.byref(width), ctypes.byref(height))
        return (width.value, height.value) if status == Status.OK else None

    @functools.cached_property
    @_holding
    def developer_entries(self):
        """The developer directory's entry count; None when there is none or
        it lies past the end."""
        entries = ctypes.c_uint32()
        status = _library.kvf_developer_entries(self._live(), ctypes.byref(entries))
        return entries.value if status == Status.OK else None

    # ---- pictures ----

    @_holding
    def picture_info(self, stamp=False):
        """The :class:`PictureInfo` of the image (or, with ``stamp=True``,
        of the postage stamp).  Raises :class:`Error` with
        ``Status.NO_IMAGE`` when the file holds no such picture and
        ``Status.UNSUPPORTED`` for what the decoder does not know."""
        picture = lib.PICTURE_STAMP if stamp else lib.PICTURE_IMAGE
        info = lib.KvfPictureInfo()
        status = _library.kvf_picture_info(self._live(), picture, ctypes.byref(info))
        if status != Status.OK:
            offset = _library.kvf_last_failure(self._handle).offset
            raise self._failure(status, self._source_path,
                                area="header" if offset == 0 else "postage-stamp")
        return PictureInfo(width=info.width, height=info.height,
                           mode=_FORMAT_MODES.get(info.natural_format, "RGBA"),
                           has_alpha=bool(info.has_alpha), premultiplied=bool(info.premultiplied),
                           color_mapped=bool(info.color_mapped), compressed=bool(info.compressed),
                           top_down=bool(info.top_down), right_to_left=bool(info.right_to_left))

    def decode(self, mode="RGBA"):
        """The whole image decoded into a new :class:`DecodedImage` of
        ``mode`` "RGBA", "RGB" or "L" (None: the mode that keeps every
        colour, as :meth:`picture_info` gives it), rows top first.

        Raises :class:`LimitError` when the picture passes the reader's
        limits (before anything is allocated) and :class:`Error` otherwise;
        for truncated or unreadable data (``Status.TRUNCATED``,
        ``Status.READ_FAILED``) the exception's ``offset`` and
        ``rows_complete`` say where, and its ``image`` holds the complete
        rows decoded.  A file that shrinks while it is read gives
        ``Status.FILE_CHANGED``, never rows of zeros in place of its bytes."""
        return self._decode(False, mode)

    def stamp(self, mode=None):
        """The postage stamp decoded as :meth:`decode` decodes the image
        (``mode`` None: the mode that keeps every colour); None when the
        file has no stamp."""
        try:
            return self._decode(True, mode)
        except Error as error:
            if error.status in (Status.NO_IMAGE, Status.ABSENT):
                return None
            raise

    @_holding
    def _decode(self, stamp, mode):
        info = self.picture_info(stamp)
        if mode is None:
            mode = info.mode
        if mode not in MODES:
            raise ValueError(f"mode must be one of {', '.join(MODES)} or None, not {mode!r}")
        channels = MODES[mode]
        pixels = info.width * info.height
        length = pixels * channels
        if (pixels > self.limits._effective("max_pixels")
                or length > self.limits._effective("max_bytes")):
            raise error_for(Status.LIMIT_EXCEEDED, status_text(Status.LIMIT_EXCEEDED),
                            filename=self._source_path)
        buffer = allocate(length)
        image = DecodedImage(info.width, info.height, mode, buffer)
        warnings = lib.KvfDecodeWarnings()
        picture = lib.PICTURE_STAMP if stamp else lib.PICTURE_IMAGE
        status = _library.kvf_decode(self._live(), picture, channels, image.address, length,
                                     ctypes.byref(warnings))
        image.index_misses = warnings.index_misses
        image.first_missed_index = warnings.first_missed_index
        if status == Status.OK:
            return image
        partial = image if status in (Status.TRUNCATED, Status.READ_FAILED) else None
        raise self._failure(status, self._source_path, image=partial, area="color-map")

    def _stored_rows(self, format):
        """(y, bytes) for each row of the image in the order the file
        stores them, decoded in the KvfPixelFormat `format` (y counted from
        the top); :class:`Error` after the complete rows.  Each row is one
        call holding the reader."""
        with self._lock:
            info = self.picture_info()
            status = _library.kvf_decode_start_ex(self._live(), lib.PICTURE_IMAGE, format,
                                                  lib.DECODE_STORED_ORDER)
            if status != Status.OK:
                raise self._failure(status, self._source_path)
        pixel_bytes = MODES.get(_FORMAT_MODES.get(format), 0) or (self.header.pixel_depth + 7) // 8
        row = ctypes.create_string_buffer(info.width * pixel_bytes)
        y = ctypes.c_uint32()
        while True:
            with self._lock:
                status = _library.kvf_decode_next_row(self._live(), row, len(row),
                                                      ctypes.byref(y))
                if status == Status.END_OF_IMAGE:
                    return
                if status != Status.OK:
                    raise self._failure(status, self._source_path)
            yield y.value, row.raw

    # ---- the bytes of the file ----

    @_holding
    def read_bytes(self, offset, length):
        """Up to ``length`` bytes of the file from ``offset``: fewer at the
        end of the file as it was when opened, none past it.  Read from what
        the reader opened (never the name opened again: the file stays the
        one scanned whatever becomes of its name); :class:`Error` with
        ``Status.FILE_CHANGED`` when the file shrank since."""
        handle = self._live()
        if offset < 0 or length < 0:
            raise ValueError("offset and length must not be negative")
        size = _library.kvf_file_size(handle)
        count = min(length, size - offset) if offset < size else 0
        if count == 0:
            return b""
        buffer = ctypes.create_string_buffer(count)
        got = ctypes.c_size_t()
        status = _library.kvf_read_bytes(handle, offset, buffer, count, ctypes.byref(got))
        if status != Status.OK:
            raise self._failure(status, self._source_path)
        return buffer.raw[:got.value]

# The C header's fields in the order Header takes them.
_HEADER_FIELDS = [field.name for field in dataclasses.fields(Header)][:-1]


def _status(value):
    try:
        return Status(value)
    except ValueError:
        return value


def _field_bytes(record, name):
    field = getattr(type(record), name)
    return ctypes.string_at(ctypes.addressof(record) + field.offset, field.size)


def _is_buffer(source):
    try:
        memoryview(source)
    except TypeError:
        return False
    return True


def open(source, *, limits=None, try_extensions=False, check_image_data=False):
    """Opens and scans a KVF file; gives a :class:`Reader`.

    ``source`` is a path (str or os.PathLike), a bytes-like object (bytes,
    bytearray, memoryview, mmap: read in place, not copied, and kept alive by
    the reader until it is closed), or a binary file object.  A file object
    is read in place, through a descriptor of the reader's own duplicated
    from ``fileno()``, only when it is a plain file opened for reading, so
    that its position and content are its descriptor's: exactly an
    ``io.FileIO``, or an ``io.BufferedReader`` or ``io.BufferedRandom``
    straight over one, on a regular file.  Any other file object (a
    decompressing or partial wrapper such as ``gzip.open()``, a pipe, a
    socket, ``io.BytesIO``) is read through its ``read()``, from its start
    when it can seek: held in memory up to 16 MiB, beyond that in an
    unlinked temporary file in $TMPDIR (else /tmp).  ``limits`` is a :class:`Limits`
    (None: the library's defaults).  With ``try_extensions`` a path is
    tried as the programs try it: as given, with ".kvf" appended, then, in
    its last component with ".kvf" appended, with everything from the
    first "." that is not the component's first character replaced by
    ".ozl", ".pmr", ".hyq", ".zeb".  Only the file's own name changes,
    never a folder; :attr:`Reader.path` is the name read.  With
    ``check_image_data`` the scan also checks the colour map and the image
    data, as kvfinfo --json and --check do: their problems join
    :attr:`Reader.problems` (the image data is read through once, without
    decoding).

    Raises :class:`Error` when the file cannot be examined at all (not
    found, not a regular file, unreadable); problems found in the file are
    not exceptions but listed in :attr:`Reader.problems`.
    """
    return Reader(source, limits=limits, try_extensions=try_extensions,
                  check_image_data=check_image_data)


def library_version():
    """The loaded library's version as text: "2.1.0"."""
    return _name(_library.kvf_version_text())


def library_origin():
    """Where the loaded library came from: the path in KVF_LIBRARY, or
    "libkvf.so.2" as the dynamic linker found it."""
    return _library.origin
