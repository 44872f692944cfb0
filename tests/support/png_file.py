# SPDX-License-Identifier: MIT
"""PNG files as the tests read them: through libpng's simplified interface (what viewers
see, as rows of RGB), and chunk by chunk with Python's own zlib (what the file holds: its
chunks, each CRC checked, and the palette indices of a paletted picture)."""
import ctypes
import ctypes.util
import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


class PngImage(ctypes.Structure):
    """libpng's png_image, of its simplified reading interface."""
    _fields_ = [("opaque", ctypes.c_void_p), ("version", ctypes.c_uint32),
                ("width", ctypes.c_uint32), ("height", ctypes.c_uint32),
                ("format", ctypes.c_uint32), ("flags", ctypes.c_uint32),
                ("colormap_entries", ctypes.c_uint32), ("warning_or_error", ctypes.c_uint32),
                ("message", ctypes.c_char * 64)]


def read_png(data):
    """Width, height and the rows of (r, g, b) pixels of a PNG file, read by libpng."""
    png = ctypes.CDLL(ctypes.util.find_library("png16") or "libpng16.so.16")
    png.png_image_begin_read_from_memory.argtypes = [ctypes.c_void_p, ctypes.c_char_p,
                                                     ctypes.c_size_t]
    png.png_image_finish_read.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p,
                                          ctypes.c_int32, ctypes.c_void_p]
    png.png_image_free.argtypes = [ctypes.c_void_p]
    image = PngImage(version=1)  # PNG_IMAGE_VERSION
    try:
        assert png.png_image_begin_read_from_memory(ctypes.byref(image), data, len(data)), \
            image.message
        image.format = 2  # PNG_FORMAT_RGB
        pixels = ctypes.create_string_buffer(image.width * image.height * 3)
        assert png.png_image_finish_read(ctypes.byref(image), None, pixels, 0, None), \
            image.message
    finally:
        png.png_image_free(ctypes.byref(image))
    raw, width = pixels.raw, image.width
    rows = [[tuple(raw[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)]
            for y in range(image.height)]
    return width, image.height, rows


def chunks(data):
    """The (type, data) of every chunk, in order; every length and CRC checked."""
    assert data.startswith(SIGNATURE), data[:8]
    at, found = len(SIGNATURE), []
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        assert len(body) == length, (kind, length)
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        assert crc == zlib.crc32(kind + body), "bad CRC in %r" % kind
        found.append((kind.decode("latin-1"), body))
        at += 12 + length
    assert found and found[-1][0] == "IEND" and found[0][0] == "IHDR", [k for k, _ in found]
    return found


def _unfilter(raw, stride, bpp):
    """The rows of filtered scanlines, each stride bytes after its filter byte."""
    rows, prior, at = [], bytearray(stride), 0
    while at < len(raw):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prior[i], prior[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
            else:
                assert kind == 0, "filter type %d" % kind
        rows.append(bytes(line))
        prior = line
    return rows


class Paletted:
    """A paletted PNG file read chunk by chunk: width, height, bit_depth, palette (a list of
    (r, g, b)), phys ((x, y, unit) or None), chunk_types, and rows of palette indices."""

    def __init__(self, data):
        found = chunks(data)
        self.chunk_types = [k for k, _ in found]
        header = found[0][1]
        self.width, self.height, self.bit_depth, colour_type, _, _, interlace = \
            struct.unpack(">IIBBBBB", header)
        assert colour_type == 3 and interlace == 0, (colour_type, interlace)
        body = dict((k, b) for k, b in found if k != "IDAT")
        plte = body["PLTE"]
        self.palette = [tuple(plte[i:i + 3]) for i in range(0, len(plte), 3)]
        self.phys = struct.unpack(">IIB", body["pHYs"]) if "pHYs" in body else None
        stream = b"".join(b for k, b in found if k == "IDAT")
        inflater = zlib.decompressobj()
        raw = inflater.decompress(stream)
        assert inflater.eof and not inflater.unused_data, "the zlib stream does not end right"
        per_byte = 8 // self.bit_depth
        stride = (self.width + per_byte - 1) // per_byte
        assert len(raw) == self.height * (stride + 1), (len(raw), self.height, stride)
        mask = (1 << self.bit_depth) - 1
        self.rows = []
        for line in _unfilter(raw, stride, 1):
            self.rows.append([(line[x // per_byte] >> (8 - self.bit_depth * (x % per_byte + 1)))
                              & mask for x in range(self.width)])

    def colours(self):
        """The rows as (r, g, b) pixels."""
        return [[self.palette[i] for i in row] for row in self.rows]
