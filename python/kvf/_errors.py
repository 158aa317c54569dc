"""The exceptions of the kvf package and the library's status codes."""

import enum
import os


class Status(enum.IntEnum):
    """The library's status codes (KvfStatus in kvf.h), each named as
    there without its KVF_ prefix: OK; INVALID_ARGUMENT; NO_MEMORY;
    LIMIT_EXCEEDED (past one of the :class:`Limits`); NOT_FOUND; NOT_A_FILE;
    OPEN_FAILED and READ_FAILED (the system refused, with its errno);
    ABSENT (the file has no such area); PAST_END (the area does not lie
    wholly inside the file); UNSUPPORTED (a type, depth or layout the
    decoder does not know); TRUNCATED (the image data ends before the last
    pixel); NO_IMAGE; END_OF_IMAGE."""

    OK = 0
    INVALID_ARGUMENT = 1
    NO_MEMORY = 2
    LIMIT_EXCEEDED = 3
    NOT_FOUND = 4
    NOT_A_FILE = 5
    OPEN_FAILED = 6
    READ_FAILED = 7
    ABSENT = 8
    PAST_END = 9
    UNSUPPORTED = 10
    TRUNCATED = 11
    NO_IMAGE = 12
    END_OF_IMAGE = 13
    WRITE_FAILED = 14
    FILE_CHANGED = 15


def _status(value):
    try:
        return Status(value)
    except ValueError:
        return value


class Error(OSError):
    """A libkvf call failed.

    ``status`` is the library's status (a :class:`Status`), ``text`` the
    library's text for it, ``offset`` the file offset of the first byte
    missing or bad (or that was read), ``errno`` the system's error number
    where the system refused an open or a read (else None), ``filename`` the
    path when the file was opened by name, and ``rows_complete`` the rows
    decoded whole, in the order the file stores them, when a decode failed.
    ``image`` is the partly decoded :class:`DecodedImage` of a truncated
    picture (its complete rows decoded, the rest zero), else None.  ``area``
    names the area that runs past the end of the file for
    ``Status.PAST_END`` ("header", "color-map", "postage-stamp"), else None.
    """

    def __init__(self, status, text, *, offset=0, system_error=0, filename=None,
                 rows_complete=0, image=None, area=None):
        message = text
        if area is not None and status == Status.PAST_END:
            message = f"{_AREA_TEXTS.get(area, area)} runs past the end of the file"
        if status in _AT_OFFSET or offset:
            message += f" at offset {offset}"
        if system_error:
            message += f" ({_strerror(system_error)})"
        if filename is not None:
            message = f"{filename}: {message}"
        super().__init__(message)
        self.status = _status(status)
        self.text = text
        self.offset = offset
        self.errno = system_error or None
        self.strerror = _strerror(system_error) if system_error else None
        self.filename = filename
        self.rows_complete = rows_complete
        self.image = image
        self.area = area

    def __str__(self):
        return self.args[0]

    def __reduce__(self):
        return (_rebuild, (type(self), self.status, self.text, self.offset, self.errno or 0,
                           self.filename, self.rows_complete, self.area))


def _rebuild(cls, status, text, offset, system_error, filename, rows_complete, area=None):
    return cls(status, text, offset=offset, system_error=system_error, filename=filename,
               rows_complete=rows_complete, area=area)


# The statuses whose message tells the offset even when it is 0.
_AT_OFFSET = (Status.TRUNCATED, Status.READ_FAILED, Status.PAST_END, Status.FILE_CHANGED)

_AREA_TEXTS = {"header": "the header", "color-map": "the colour map",
               "postage-stamp": "the postage stamp's size"}


class LimitError(Error):
    """The work would pass one of the reader's limits (:class:`Limits`):
    status ``Status.LIMIT_EXCEEDED``."""


def _strerror(number):
    return os.strerror(number)


def error_for(status, text, **details):
    """The exception for a failed status: LimitError past a limit, else Error."""
    cls = LimitError if status == Status.LIMIT_EXCEEDED else Error
    return cls(status, text, **details)
