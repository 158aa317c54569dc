"""Decoded pixels: one buffer the C decoder writes into and Python, NumPy
and Pillow read without a copy."""

import ctypes
import mmap

MODES = {"L": 1, "RGB": 3, "RGBA": 4}

# Larger buffers are private anonymous mappings, as malloc makes them: the
# system hands them out zeroed page by page as the decoder first writes
# them, where a bytearray would be cleared in a pass of its own first.  (A
# shared mapping, mmap's default, faults its pages in a third slower.)
_MAPPED_FROM = 1 << 20


def allocate(length):
    """A writable buffer of `length` zero bytes."""
    if length >= _MAPPED_FROM:
        return mmap.mmap(-1, length, flags=mmap.MAP_PRIVATE)
    return bytearray(length)


class DecodedImage:
    """A decoded picture: ``width`` x ``height`` pixels of ``mode`` "L"
    (grey), "RGB" or "RGBA", 8 bits a channel, rows top first and packed.

    ``numpy.asarray(image)`` gives an array of shape (height, width) or
    (height, width, channels) over the same memory (``__array_interface__``);
    ``memoryview(image.buffer)`` and :meth:`tobytes` give the bytes.
    ``index_misses`` counts the colour indices the colour map did not hold
    (decoded as opaque black), ``first_missed_index`` the first of them.
    """

    def __init__(self, width, height, mode, buffer, index_misses=0, first_missed_index=0):
        self.width = width
        self.height = height
        self.mode = mode
        self.buffer = buffer
        self.index_misses = index_misses
        self.first_missed_index = first_missed_index
        # Holds the buffer exported while this object lives, so its address
        # stays valid for the arrays made over it.
        self._view = (ctypes.c_char * len(buffer)).from_buffer(buffer) if len(buffer) else None

    @property
    def channels(self):
        """Bytes per pixel: 1, 3 or 4."""
        return MODES[self.mode]

    @property
    def size(self):
        """(width, height), as Pillow gives it."""
        return (self.width, self.height)

    @property
    def address(self):
        """The address of the first pixel's first byte (0 for no pixels)."""
        return ctypes.addressof(self._view) if self._view is not None else 0

    def tobytes(self):
        """The pixels as one bytes object (a copy)."""
        return bytes(self.buffer)

    @property
    def __array_interface__(self):
        """NumPy's array interface: the pixels as uint8 of shape (height,
        width) for "L", else (height, width, channels), writable, no copy."""
        shape = (self.height, self.width)
        if self.mode != "L":
            shape += (self.channels,)
        return {"shape": shape, "typestr": "|u1", "data": (self.address, False), "version": 3}

    def __repr__(self):
        return f"<kvf.DecodedImage {self.mode} {self.width}x{self.height}>"
