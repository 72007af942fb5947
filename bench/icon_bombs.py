#!/usr/bin/env python3
"""Writes icons whose one PNG image is large but compresses to a few kilobytes, one per PNG
colour type, for bench/bombs.sh: usage bench/icon_bombs.py OUTDIR [SIDE]"""
import struct, sys, zlib, os

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]

def png(side, depth, colour, row_bytes, extra=b"", interlaced=False):
    ihdr = struct.pack(">IIBBBBB", side, side, depth, colour, 0, 0, 1 if interlaced else 0)
    z = zlib.compressobj(9)
    passes = [(side, side)] if not interlaced else [
        ((side - x + dx - 1) // dx, (side - y + dy - 1) // dy) for x, y, dx, dy in ADAM7]
    data = b""
    for w, h in passes:
        row = b"\0" + bytes((w * row_bytes + side - 1) // side)  # filter none, all zero
        data += b"".join(z.compress(row) for _ in range(h))
    data += z.flush()
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra + chunk(b"IDAT", data) + chunk(b"IEND", b"")

def ico(image):
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(image), 22) + image

out = sys.argv[1]
side = int(sys.argv[2]) if len(sys.argv) > 2 else 16384
kinds = {
    "grey-1bit": (1, 0, side // 8, b""),
    "grey-8bit-trns": (8, 0, side, chunk(b"tRNS", b"\0\0")),
    "palette-8bit": (8, 3, side, chunk(b"PLTE", b"\xff\0\0\0\xff\0")),
    "palette-8bit-trns": (8, 3, side, chunk(b"PLTE", b"\xff\0\0\0\xff\0") + chunk(b"tRNS", b"\x80")),
    "rgb-8bit": (8, 2, 3 * side, b""),
    "rgba-8bit": (8, 6, 4 * side, b""),
    "rgba-16bit": (16, 6, 8 * side, b""),
    "grey-1bit-interlaced": (1, 0, side // 8, b"", True),
    "rgba-8bit-interlaced": (8, 6, 4 * side, b"", True),
}
os.makedirs(out, exist_ok=True)
for name, args in kinds.items():
    with open(os.path.join(out, f"ico-png-{name}-{side}.ico"), "wb") as f:
        f.write(ico(png(side, *args)))
