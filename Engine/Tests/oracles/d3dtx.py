#!/usr/bin/env python3
"""Independent writer and reader of texture files ("d3dtx"), written from
the description of the format alone, on top of metastream.py.

A d3dtx file is one meta stream whose body is a texture body:
  the members, each in a block unless its type is written without one:
    mSamplerState (class, mData unsigned long), mName, mImportName (String),
    mToolProps (one character '0'/'1'), mbHasTextureData, mbIsMipMapped
    (bool), mNumMipLevels (u32), mD3DFormat (i32), mWidth, mHeight (u32),
    mFlags (Flags, no block), mWiiForceWidth, mWiiForceHeight (u32),
    mbWiiForceUncompressed (bool), mType (i32), mTextureDataFormats (Flags),
    mTplTexutreDataSize, mTplAlphaDataSize, mJPEGTextureDataSize,
    mAlphaMode, mExactAlphaMode, mColorMode, mWiiTextureFormat (i32),
    mbAlphaHDR, mbEncrypted (bool), mDetailMapBrightness (float),
    mNormalMapFmt (unsigned long), mUVOffset, mUVScale (Vector2, no block);
  when mbHasTextureData: i32 n, then n bytes of a DDS file; with mbEncrypted
    its first min(n rounded down to 8, 2048) bytes enciphered (the project's
    block cipher, each 8-byte block two little-endian words);
  the blocks of mTextureDataFormats in this order, each when its bit is set:
    0x2 TPL (mTplTexutreDataSize bytes when above 0), 0x100 TPL alpha,
    0x4 JPEG (likewise), 0x200 block A and 0x400 block B (u32 length, bytes),
    0x8 bump map, 0x20 secondary texture, 0x10 detail map (each a nested
    texture body), 0x800 pixel mask (u32 W, u32 H, W*H u32 colours).

  d3dtx.py write NAME OUT   writes the fixture NAME (see FIXTURES)
  d3dtx.py dump FILE        one line per value (nested bodies indented);
                            the image as its decoded DDS header and texels
  d3dtx.py image FILE       the image of the top body: "W H" then its
                            level-0 texels as hex, one line
  d3dtx.py same-as-ppm FILE PPM
                            exits 0 when the top body's image is an
                            X8R8G8B8 DDS whose level 0 holds the binary
                            PPM's pixels
"""
import hashlib
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import core_type_fixtures as ct  # noqa: E402
import kzarch_writer as kz  # noqa: E402
import metastream as ms  # noqa: E402
import metastream_fixtures as fx  # noqa: E402
from save_stream import unscramble  # noqa: E402


class ToolProps:
    blocked = True
    crc = ms.version_crc(True, [("mbHasProps", ms.SCALAR_CRC)])

    def write(self, w, v):
        w.raw(b"1" if v else b"0")

    def read(self, r):
        return r.take(1) == b"1"


U32, I32, F32, BOOL, TEXT = fx.Scalar("I"), fx.Scalar("i"), fx.Scalar("f"), fx.Bool(), fx.Text()
SAMPLER = fx.Class("class Z7SamplerStateBlock", [("mData", U32, False)])
MEMBERS = [
    ("mSamplerState", SAMPLER), ("mName", TEXT), ("mImportName", TEXT), ("mToolProps", ToolProps()),
    ("mbHasTextureData", BOOL), ("mbIsMipMapped", BOOL), ("mNumMipLevels", U32), ("mD3DFormat", I32),
    ("mWidth", U32), ("mHeight", U32), ("mFlags", ct.FLAGS), ("mWiiForceWidth", U32), ("mWiiForceHeight", U32),
    ("mbWiiForceUncompressed", BOOL), ("mType", I32), ("mTextureDataFormats", ct.FLAGS),
    ("mTplTexutreDataSize", I32), ("mTplAlphaDataSize", I32), ("mJPEGTextureDataSize", I32), ("mAlphaMode", I32),
    ("mExactAlphaMode", I32), ("mColorMode", I32), ("mWiiTextureFormat", I32), ("mbAlphaHDR", BOOL),
    ("mbEncrypted", BOOL), ("mDetailMapBrightness", F32), ("mNormalMapFmt", U32), ("mUVOffset", ct.VECTOR2),
    ("mUVScale", ct.VECTOR2)]
TEXTURE = fx.Class("class Z7Texture", [(n, t, False) for n, t in MEMBERS])
NAMES = [n for n, _ in MEMBERS]
SCALAR_MEMBERS = {"mFlags", "mTextureDataFormats", "mSamplerState"}

HEAD = 2048


def cipher():
    return kz.Cipher(kz.project_key())


def enciphered_length(n):
    return min(n & ~7, HEAD)


def dds_a8r8g8b8(w, h, texels):
    """A one-level A8R8G8B8 DDS file; texels: w*h*4 bytes (B, G, R, A)."""
    header = bytearray(128)
    struct.pack_into("<4sIIIIIII", header, 0, b"DDS ", 124, 0x100F, h, w, w * 4, 0, 0)
    struct.pack_into("<IIIIIIII", header, 76, 32, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000)
    struct.pack_into("<I", header, 108, 0x1000)
    return bytes(header) + bytes(texels)


def default_values():
    v = {n: 0 for n in NAMES}
    v.update(mSamplerState=[0x1234], mName="", mImportName="", mToolProps=False, mbHasTextureData=False,
             mbIsMipMapped=False, mFlags=[0], mTextureDataFormats=[0], mbWiiForceUncompressed=False,
             mAlphaMode=-1, mExactAlphaMode=-1, mColorMode=-1, mbAlphaHDR=False, mbEncrypted=False,
             mDetailMapBrightness=0.0, mUVOffset=[0.0, 0.0], mUVScale=[1.0, 1.0])
    return v


def write_body(w, t):
    v = t["values"]
    TEXTURE.write(w, [v[n] for n in NAMES])
    formats = v["mTextureDataFormats"][0]
    if v["mbHasTextureData"]:
        image = bytearray(t.get("image", b""))
        if v["mbEncrypted"] and t.get("encipher", True):
            k = enciphered_length(len(image))
            image[:k] = cipher().encrypt(bytes(image[:k]))
        w.scalar("i", len(image))
        w.raw(bytes(image))
    for bit, size_name, key in ((0x2, "mTplTexutreDataSize", "tpl"), (0x100, "mTplAlphaDataSize", "tplalpha"),
                                (0x4, "mJPEGTextureDataSize", "jpeg")):
        if formats & bit and v[size_name] > 0:
            w.raw(t[key])
    for bit, key in ((0x200, "a"), (0x400, "b")):
        if formats & bit:
            w.scalar("I", len(t[key]))
            w.raw(t[key])
    for bit, key in ((0x8, "bump"), (0x20, "secondary"), (0x10, "detail")):
        if formats & bit:
            write_body(w, t[key])
    if formats & 0x800:
        mw, mh, colours = t["mask"]
        w.scalar("I", mw)
        w.scalar("I", mh)
        for c in colours:
            w.scalar("I", c)


def describe_dds(data, encrypted):
    data = bytearray(data)
    if data[:4] != b"DDS " and encrypted:
        k = enciphered_length(len(data))
        data[:k] = cipher().decrypt(bytes(data[:k]))
    if len(data) < 128 or data[:4] != b"DDS ":
        return "undecodable", None
    _, _, flags, h, w, _, _, mips = struct.unpack_from("<4sIIIIIII", data, 0)
    pf = struct.unpack_from("<IIIIIIII", data, 76)
    levels = mips if flags & 0x20000 and mips else 1
    body = bytes(data[128:])
    return ("%dx%d levels %d pf %x %x %d %x %x %x %x sha1 %s" %
            (w, h, levels, pf[1], pf[2], pf[3], pf[4], pf[5], pf[6], pf[7],
             hashlib.sha1(body).hexdigest())), (w, h, body)


def read_body(r, out, indent, formats_only=False):
    values = dict(zip(NAMES, TEXTURE.read(r)))
    pad = " " * indent
    for n in NAMES:
        v = values[n]
        if n in SCALAR_MEMBERS:
            v = v[0]
        if isinstance(v, float):
            v = "%g" % v
        elif isinstance(v, list):
            v = " ".join("%g" % x for x in v)
        out.append("%s%s %s" % (pad, n, v))
    image = None
    if values["mbHasTextureData"]:
        n = r.scalar("i")
        data = r.take(n) if n > 0 else b""
        text, image = describe_dds(data, values["mbEncrypted"]) if data else ("none", None)
        out.append("%simage %s" % (pad, text))
    formats = values["mTextureDataFormats"][0]
    for bit, size_name, key in ((0x2, "mTplTexutreDataSize", "tpl"), (0x100, "mTplAlphaDataSize", "tplalpha"),
                                (0x4, "mJPEGTextureDataSize", "jpeg")):
        if formats & bit and values[size_name] > 0:
            out.append("%s%s %s" % (pad, key, r.take(values[size_name]).hex()))
    for bit, key in ((0x200, "blockA"), (0x400, "blockB")):
        if formats & bit:
            out.append("%s%s %s" % (pad, key, r.take(r.u32()).hex()))
    for bit, key in ((0x8, "bump"), (0x20, "secondary"), (0x10, "detail")):
        if formats & bit:
            out.append("%s%s" % (pad, key))
            read_body(r, out, indent + 2)
    if formats & 0x800:
        mw, mh = r.u32(), r.u32()
        out.append("%smask %d %d %s" % (pad, mw, mh, " ".join("%08x" % r.u32() for _ in range(mw * mh))))
    return image


def texture(**changes):
    t = {"values": default_values()}
    for k, v in changes.items():
        if k in NAMES:
            t["values"][k] = v
        else:
            t[k] = v
    return t


def pixels(w, h, seed):
    return bytes((x * 37 + y * 11 + c * 59 + seed) & 0xFF for y in range(h) for x in range(w) for c in range(4))


def fixtures():
    small = dds_a8r8g8b8(4, 2, pixels(4, 2, 1))
    image = dict(mbHasTextureData=True, mD3DFormat=21, mWidth=4, mHeight=2, mNumMipLevels=1, image=small)
    nested = texture(mName="nested", mType=7, mTextureDataFormats=[1], **image)
    every = texture(
        mName="every", mImportName="every.tga", mToolProps=False, mFlags=[0x2], mWiiForceWidth=5,
        mWiiForceHeight=6, mbWiiForceUncompressed=True, mType=0, mTplTexutreDataSize=3, mTplAlphaDataSize=2,
        mJPEGTextureDataSize=4, mAlphaMode=2, mExactAlphaMode=1, mColorMode=3, mWiiTextureFormat=2,
        mDetailMapBrightness=0.5, mNormalMapFmt=9, mUVOffset=[0.25, -1.0], mUVScale=[2.0, 0.5],
        mTextureDataFormats=[0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x100 | 0x200 | 0x400 | 0x800],
        tpl=b"\x01\x02\x03", tplalpha=b"\xaa\xbb", jpeg=b"\xff\xd8\xff\xd9", a=b"block A", b=b"",
        bump=texture(mName="bump", mType=2, mTextureDataFormats=[1], **image),
        secondary=texture(mName="secondary", mType=3, mTextureDataFormats=[0x1 | 0x8],
                          bump=texture(mName="deeper", mType=2, mTextureDataFormats=[1], **image), **image),
        detail=nested, mask=(3, 2, [0x11223344, 0, 0xFFFFFFFF, 5, 6, 0x80000000]), **image)
    return {
        "plain": texture(mName="plain"),
        "every": every,
        "empty-image": texture(mName="empty", mbHasTextureData=True, mD3DFormat=21, mWidth=8, mHeight=8,
                               mTextureDataFormats=[1], image=b""),
        "enciphered": texture(mName="secret", mbEncrypted=True, mTextureDataFormats=[1],
                              **dict(image, image=dds_a8r8g8b8(32, 32, pixels(32, 32, 3)), mWidth=32,
                                     mHeight=32)),
        "marked-plain": texture(mName="marked", mbEncrypted=True, encipher=False, mTextureDataFormats=[1], **image),
        # Damaged: a pixel mask of 2^31 by 2^31 and no colours, whose byte
        # count (W * H * 4) is 2^64.
        "wrapped-mask": texture(mName="wrapped", mTextureDataFormats=[0x800], mask=(1 << 31, 1 << 31, [])),
    }


def read_file(path):
    with open(path, "rb") as f:
        return unscramble(f.read())


def main(argv):
    if len(argv) == 4 and argv[1] == "write":
        w = ms.Writer()
        write_body(w, fixtures()[argv[2]])
        with open(argv[3], "wb") as f:
            f.write(w.stream())
        return 0
    if len(argv) == 3 and argv[1] in ("dump", "image"):
        r = ms.Reader(read_file(argv[2]))
        out = []
        image = read_body(r, out, 0)
        if argv[1] == "dump":
            print("\n".join(out))
        elif image:
            w, h, body = image
            print("%d %d %s" % (w, h, body[:w * h * 4].hex()))
        return 0
    if len(argv) == 4 and argv[1] == "same-as-ppm":
        image = read_body(ms.Reader(read_file(argv[2])), [], 0)
        with open(argv[3], "rb") as f:
            ppm = f.read()
        fields, at = [], 2
        while len(fields) < 3:
            while ppm[at:at + 1].isspace():
                at += 1
            if ppm[at:at + 1] == b"#":
                at = ppm.index(b"\n", at)
                continue
            end = at
            while ppm[end:end + 1].isdigit():
                end += 1
            fields.append(int(ppm[at:end]))
            at = end
        w, h, _ = fields
        rgb = ppm[at + 1:at + 1 + w * h * 3]
        if not image or image[:2] != (w, h):
            print("size differs: %r against %dx%d" % (image and image[:2], w, h))
            return 1
        texels = image[2][:w * h * 4]
        bgr = bytes(v for i in range(0, len(texels), 4) for v in (texels[i + 2], texels[i + 1], texels[i]))
        if bgr != rgb:
            print("texels differ")
            return 1
        print("same")
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
