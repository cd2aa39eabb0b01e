"""Reads 8-bit, non-interlaced PNG files (greyscale, RGB, RGBA) into rows of RGB bytes with the
standard library alone, for the browser tests' picture comparison."""
import struct
import zlib


def read_rgb(path):
    """Returns (width, height, pixels) with pixels a bytes object of width * height * 3."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError(path + ': not a PNG file')
    at, idat = 8, b''
    width = height = depth = kind = None
    while at < len(data):
        size, tag = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + size]
        if tag == b'IHDR':
            width, height, depth, kind, _, _, interlace = struct.unpack('>IIBBBBB', body)
            if depth != 8 or interlace or kind not in (0, 2, 6):
                raise ValueError('%s: a PNG of depth %d, colour type %d, interlace %d is not read here'
                                 % (path, depth, kind, interlace))
        elif tag == b'IDAT':
            idat += body
        elif tag == b'IEND':
            break
        at += 12 + size
    channels = {0: 1, 2: 3, 6: 4}[kind]
    raw = zlib.decompress(idat)
    stride = width * channels
    out = bytearray(width * height * 3)
    previous = bytearray(stride)
    pos = 0
    for y in range(height):
        f = raw[pos]
        line = bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if f == 1:
                line[i] = (line[i] + a) & 0xFF
            elif f == 2:
                line[i] = (line[i] + b) & 0xFF
            elif f == 3:
                line[i] = (line[i] + ((a + b) >> 1)) & 0xFF
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        previous = line
        row = y * width * 3
        if channels == 3:
            out[row:row + width * 3] = line
        else:
            for x in range(width):
                v = line[x * channels:x * channels + 3] if channels >= 3 else bytes([line[x]] * 3)
                out[row + x * 3:row + x * 3 + 3] = v
    return width, height, bytes(out)
