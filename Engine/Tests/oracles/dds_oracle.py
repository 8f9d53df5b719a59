#!/usr/bin/env python3
"""Oracles of the D3DX image layer: a BC1/BC2/BC3 decoder in numpy written
from the Khronos Data Format definition, DDS files made and read by
ImageMagick, and a reader of DDS levels.

Decoding (Khronos, in 8-bit integers): RGB565 endpoints widened by bit
replication; four-colour mode (BC1 with c0 > c1, BC2 and BC3 always):
c2 = (2 c0 + c1 + 1) // 3, c3 = (c0 + 2 c1 + 1) // 3; BC1 with c0 <= c1:
c2 = (c0 + c1 + 1) // 2, c3 transparent black. BC2 alpha: 4 bits * 17.
BC3 alpha: a0 > a1 gives ((7 - i) a0 + i a1 + 3) // 7 for i = 1..6, else
((5 - i) a0 + i a1 + 2) // 5 for i = 1..4, then 0 and 255.

  dds_oracle.py bc FORMAT IN OUT     blocks (8 or 16 bytes each) to RGBA,
                                     16 texels a block, rows first
  dds_oracle.py fixtures DIR         DDS files by ImageMagick: for each case
                                     NAME: NAME.dds, NAME.im (ImageMagick's
                                     RGBA of level 0), NAME.levels (numpy's
                                     RGBA of every level), NAME.info
                                     ("W H LEVELS COMPRESSION")
  dds_oracle.py read FILE OUT        ImageMagick's reading of a DDS file:
                                     prints "W H COMPRESSION", writes its
                                     level-0 RGBA to OUT
"""
import os
import struct
import subprocess
import sys

import numpy as np

CASES = [
    # name, width, height, alpha, compression, mipmaps
    ("odd_none", 13, 7, False, "none", 0),
    ("odd_dxt1", 13, 7, False, "dxt1", 0),
    ("odd_dxt5", 13, 7, True, "dxt5", 0),
    ("chain_none", 16, 8, True, "none", 3),
    ("chain_dxt1", 16, 8, True, "dxt1", 3),
    ("chain_dxt5", 16, 8, True, "dxt5", 4),
]


def widen(c):
    r = (c >> 11) & 31
    g = (c >> 5) & 63
    b = c & 31
    return np.stack([(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)], axis=-1).astype(np.int64)


def colour_blocks(raw, three_colour_allowed):
    """raw: (n, 8) uint8 colour halves -> (n, 16, 4) RGBA."""
    c0 = raw[:, 0].astype(np.int64) | (raw[:, 1].astype(np.int64) << 8)
    c1 = raw[:, 2].astype(np.int64) | (raw[:, 3].astype(np.int64) << 8)
    e0, e1 = widen(c0), widen(c1)
    four = (c0 > c1) | (not three_colour_allowed)
    four3 = four[:, None]
    p2 = np.where(four3, (2 * e0 + e1 + 1) // 3, (e0 + e1 + 1) // 2)
    p3 = np.where(four3, (e0 + 2 * e1 + 1) // 3, 0)
    n = raw.shape[0]
    palette = np.zeros((n, 4, 4), np.int64)
    palette[:, 0, :3], palette[:, 1, :3], palette[:, 2, :3], palette[:, 3, :3] = e0, e1, p2, p3
    palette[:, :3, 3] = 255
    palette[:, 3, 3] = np.where(four, 255, 0)
    bits = (raw[:, 4].astype(np.int64) | (raw[:, 5].astype(np.int64) << 8) | (raw[:, 6].astype(np.int64) << 16) |
            (raw[:, 7].astype(np.int64) << 24))
    idx = (bits[:, None] >> (2 * np.arange(16))[None, :]) & 3
    return np.take_along_axis(palette, idx[:, :, None].repeat(4, axis=2), axis=1)


def decode_blocks(fmt, data):
    size = 8 if fmt == "DXT1" else 16
    raw = np.frombuffer(data, np.uint8).reshape(-1, size)
    if fmt == "DXT1":
        return colour_blocks(raw, True).astype(np.uint8)
    out = colour_blocks(raw[:, 8:], False)
    if fmt in ("DXT2", "DXT3"):
        nib = np.stack([raw[:, :8] & 15, raw[:, :8] >> 4], axis=-1).reshape(-1, 16).astype(np.int64)
        out[:, :, 3] = nib * 17
    else:
        a0 = raw[:, 0].astype(np.int64)
        a1 = raw[:, 1].astype(np.int64)
        pal = np.zeros((raw.shape[0], 8), np.int64)
        pal[:, 0], pal[:, 1] = a0, a1
        big = a0 > a1
        for i in range(1, 7):
            pal[:, i + 1] = np.where(big, ((7 - i) * a0 + i * a1 + 3) // 7, 0)
        for i in range(1, 5):
            pal[:, i + 1] = np.where(big, pal[:, i + 1], ((5 - i) * a0 + i * a1 + 2) // 5)
        pal[:, 6] = np.where(big, pal[:, 6], 0)
        pal[:, 7] = np.where(big, pal[:, 7], 255)
        bits = np.zeros(raw.shape[0], np.int64)
        for i in range(6):
            bits |= raw[:, 2 + i].astype(np.int64) << (8 * i)
        idx = (bits[:, None] >> (3 * np.arange(16))[None, :]) & 7
        out[:, :, 3] = np.take_along_axis(pal, idx, axis=1)
    return out.astype(np.uint8)


def decode_level(fmt, w, h, data):
    """A level's RGBA (h, w, 4) from its bytes: a FourCC or ("rgb", bits, masks)."""
    if isinstance(fmt, str):
        bw, bh = max(1, (w + 3) // 4), max(1, (h + 3) // 4)
        blocks = decode_blocks(fmt, data).reshape(bh, bw, 4, 4, 4)
        img = blocks.transpose(0, 2, 1, 3, 4).reshape(bh * 4, bw * 4, 4)
        return img[:h, :w]
    _, bits, masks = fmt
    n = bits // 8
    raw = np.frombuffer(data[:w * h * n], np.uint8).reshape(h, w, n).astype(np.int64)
    v = np.zeros((h, w), np.int64)
    for i in range(n):
        v |= raw[:, :, i] << (8 * i)
    out = np.zeros((h, w, 4), np.int64)
    for ch, mask in enumerate(masks):
        if mask == 0:
            out[:, :, ch] = 255 if ch == 3 else 0
            continue
        shift = (mask & -mask).bit_length() - 1
        top = mask >> shift
        out[:, :, ch] = ((v & mask) >> shift) * 255 // top
    return out.astype(np.uint8)


def parse_dds(data):
    _, _, flags, h, w, _, _, mips = struct.unpack_from("<4sIIIIIII", data, 0)
    pflags, fourcc, bits, rm, gm, bm, am = struct.unpack_from("<IIIIIII", data, 80)
    levels = mips if flags & 0x20000 and mips else 1
    if pflags & 4:
        fmt = struct.pack("<I", fourcc).decode()
    else:
        fmt = ("rgb", bits, (rm, gm, bm, am if pflags & 1 else 0))
    at = 128
    out = []
    for _ in range(levels):
        if isinstance(fmt, str):
            size = max(1, (w + 3) // 4) * max(1, (h + 3) // 4) * (8 if fmt == "DXT1" else 16)
        else:
            size = w * h * (fmt[1] // 8)
        out.append(decode_level(fmt, w, h, data[at:at + size]))
        at += size
        w, h = max(1, w // 2), max(1, h // 2)
    return out


def source_image(w, h, alpha):
    """A smooth pattern with some detail (PAM with alpha, else PPM)."""
    y, x = np.mgrid[0:h, 0:w]
    img = np.stack([(x * 255 // max(1, w - 1)), (y * 255 // max(1, h - 1)), ((x * 7 + y * 13) * 5) % 256,
                    (128 + 127 * np.sin(x + y)).astype(np.int64)], axis=-1).astype(np.uint8)
    if alpha:
        head = b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (w, h)
        return head + img.tobytes()
    return b"P6\n%d %d\n255\n" % (w, h) + img[:, :, :3].tobytes()


def identify(path):
    text = subprocess.run(["identify", "-verbose", path], check=True, capture_output=True).stdout.decode()
    geometry = compression = ""
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("Geometry:"):
            geometry = line.split()[1].split("+")[0]
        if line.startswith("Compression:"):
            compression = line.split()[1]
    return geometry.replace("x", " "), compression


def im_rgba(path):
    return subprocess.run(["convert", path + "[0]", "-depth", "8", "rgba:-"], check=True,
                          capture_output=True).stdout


def main(argv):
    if len(argv) == 5 and argv[1] == "bc":
        with open(argv[3], "rb") as f:
            data = f.read()
        with open(argv[4], "wb") as f:
            f.write(decode_blocks(argv[2], data).tobytes())
        return 0
    if len(argv) == 3 and argv[1] == "fixtures":
        folder = argv[2]
        for name, w, h, alpha, compression, mips in CASES:
            src = os.path.join(folder, name + (".pam" if alpha else ".ppm"))
            with open(src, "wb") as f:
                f.write(source_image(w, h, alpha))
            dds = os.path.join(folder, name + ".dds")
            subprocess.run(["convert", src, "-define", "dds:compression=" + compression, "-define",
                            "dds:mipmaps=%d" % mips, dds], check=True)
            with open(dds, "rb") as f:
                levels = parse_dds(f.read())
            with open(os.path.join(folder, name + ".levels"), "wb") as f:
                f.write(b"".join(level.tobytes() for level in levels))
            with open(os.path.join(folder, name + ".im"), "wb") as f:
                f.write(im_rgba(dds))
            size, comp = identify(dds)
            with open(os.path.join(folder, name + ".info"), "w") as f:
                f.write("%s %d %s\n" % (size, len(levels), comp))
        return 0
    if len(argv) == 4 and argv[1] == "read":
        size, comp = identify(argv[2])
        with open(argv[3], "wb") as f:
            f.write(im_rgba(argv[2]))
        print(size, comp)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
