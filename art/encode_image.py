#!/usr/bin/env python3
"""Writes raw 8-bit RGBA pixels (read from standard input) as the program's image files.

  encode_image.py png WIDTH HEIGHT OUT.png   RGBA PNG with sRGB and gAMA chunks
  encode_image.py ico SIZE OUT.ico           icon with one SIZE x SIZE 32-bit image

Written out here rather than by an image tool so that the colour type, the colour chunks
and the icon's single 32-bit entry are exactly what the program's resources promise.
"""
import struct
import sys
import zlib


def png_chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data
            + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def encode_png(rgba, width, height):
    stride = width * 4
    rows = bytearray()
    for y in range(height):
        row = rgba[y * stride:(y + 1) * stride]
        # Filter "Sub": each byte minus the same channel of the pixel to its left.
        sub = bytes((row[i] - (row[i - 4] if i >= 4 else 0)) & 0xFF for i in range(stride))
        rows += b"\x01" + sub
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8 bits, RGBA
    return (b"\x89PNG\r\n\x1a\n"
            + png_chunk(b"IHDR", ihdr)
            + png_chunk(b"sRGB", b"\x00")                      # perceptual intent
            + png_chunk(b"gAMA", struct.pack(">I", 45455))     # 1/2.2, as sRGB implies
            + png_chunk(b"IDAT", zlib.compress(bytes(rows), 9))
            + png_chunk(b"IEND", b""))


def encode_ico(rgba, size):
    # The image is a bottom-up BGRA bitmap followed by its AND mask (1 bit per pixel,
    # rows padded to 32 bits); the header's height counts both, hence twice the size.
    xor = bytearray()
    for y in reversed(range(size)):
        for x in range(size):
            r, g, b, a = rgba[(y * size + x) * 4:(y * size + x) * 4 + 4]
            xor += bytes((b, g, r, a))
    mask_stride = (size + 31) // 32 * 4
    mask = bytearray()
    for y in reversed(range(size)):
        row = bytearray(mask_stride)
        for x in range(size):
            if rgba[(y * size + x) * 4 + 3] == 0:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += row
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                         len(xor) + len(mask), 0, 0, 0, 0)
    image = header + bytes(xor) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1)  # reserved, type icon, one image
    entry = struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32,
                        len(image), 6 + 16)
    return directory + entry + image


def main(argv):
    rgba = sys.stdin.buffer.read()
    if argv[1] == "png" and len(argv) == 5:
        width, height = int(argv[2]), int(argv[3])
        data = encode_png(rgba, width, height)
    elif argv[1] == "ico" and len(argv) == 4:
        width = height = int(argv[2])
        data = encode_ico(rgba, width)
    else:
        sys.exit(__doc__)
    if len(rgba) != width * height * 4:
        sys.exit(f"expected {width * height * 4} bytes of RGBA, got {len(rgba)}")
    with open(argv[-1], "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main(sys.argv)
