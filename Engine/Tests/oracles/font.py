#!/usr/bin/env python3
"""Independent writer of font files (".font"), from the description of the
format alone, on top of metastream.py and d3dtx.py.

A font file is one meta stream whose body is the font's members in order:
  mName (String, in a block), mbFiltered (bool), mHeight, mWiiScale,
  mFontScale (floats, no blocks), mGlyphInfo (in a block: a 32-bit count,
  then per glyph mTexturePage (i32) and the rectangle left, right, top,
  bottom and mWidth, mHeight (floats), nothing blocked), mTexturePages (in a
  block: a 32-bit count, then each page as a texture body, image included).

  font.py write NAME OUT    writes the fixture NAME (see fixtures())
  font.py dump NAME         the fixture's values, one line each:
                            "font NAME FILTERED HEIGHT WII SCALE GLYPHS PAGES",
                            "glyph I PAGE LEFT RIGHT TOP BOTTOM WIDTH HEIGHT",
                            "page I WIDTH HEIGHT"
  font.py sample PPM OUT    the sample game's font: 256 glyphs 16 units
                            wide on one page made from the binary PPM
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import core_type_fixtures as ct  # noqa: E402
import d3dtx  # noqa: E402
import metastream as ms  # noqa: E402
import metastream_fixtures as fx  # noqa: E402

F32 = fx.Scalar("f")
RECT = ct.Loose("class TRect<float>", ct.floats("left", "right", "top", "bottom"))
GLYPH = ct.Loose("struct Font::GlyphInfo", [("mTexturePage", fx.Scalar("i"), False), ("mGlyph", RECT, False),
                                            ("mWidth", F32, False), ("mHeight", F32, False)])
# A glyph record is an element: written member by member without blocks,
# while its version entry is that of a blocked class.
GLYPH.crc = ms.version_crc(True, [(n, t.crc) for n, t, _ in GLYPH.members])


class Page:
    blocked = True
    crc = d3dtx.TEXTURE.crc

    def write(self, w, t):
        d3dtx.write_body(w, t)


FONT = fx.Class("class Font", [
    ("mName", fx.Text(), False), ("mbFiltered", fx.Bool(), False), ("mHeight", F32, False),
    ("mWiiScale", F32, False), ("mFontScale", F32, False), ("mGlyphInfo", fx.DCArray(GLYPH), False),
    ("mTexturePages", fx.DCArray(Page()), False)])


def glyphs(count, pages):
    out = []
    for i in range(count):
        left = (i % 16) / 16.0
        right = left if i == 7 else left + 1 / 16.0  # 7: an empty rectangle
        out.append([i % pages if pages else 0, [left, right, (i // 16) / 16.0, (i // 16 + 1) / 16.0],
                    float(4 + i % 9), 12.5])
    return out


def page(name, w, h, seed):
    image = d3dtx.dds_a8r8g8b8(w, h, d3dtx.pixels(w, h, seed))
    return d3dtx.texture(mName=name, mbHasTextureData=True, mD3DFormat=21, mWidth=w, mHeight=h,
                         mNumMipLevels=1, mTextureDataFormats=[1], image=image)


def fixtures():
    return {
        "empty": ["empty", False, 0.0, 0.25, 2.0, [], []],
        "glyphs": ["Glyphs 12", True, 14.0, 0.5, 1.5, glyphs(256, 0), []],
        "paged": ["Paged", True, 16.0, 0.5, 1.0, glyphs(256, 2), [page("p0", 8, 4, 1), page("p1", 16, 8, 2)]],
    }


def dump(values):
    name, filtered, height, wii, scale, gs, ps = values
    r = lambda v: struct.unpack("<f", struct.pack("<f", v))[0]  # noqa: E731
    out = ["font %s %d %.9g %.9g %.9g %d %d" % (name, filtered, r(height), r(wii), r(scale), len(gs), len(ps))]
    for i, (p, rect, w, h) in enumerate(gs):
        out.append("glyph %d %d %s %.9g %.9g" % (i, p, " ".join("%.9g" % r(v) for v in rect), r(w), r(h)))
    for i, t in enumerate(ps):
        out.append("page %d %d %d" % (i, t["values"]["mWidth"], t["values"]["mHeight"]))
    return "\n".join(out) + "\n"


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 2
    while len(fields) < 3:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while data[end:end + 1].isdigit():
            end += 1
        fields.append(int(data[at:end]))
        at = end
    w, h, _ = fields
    rgb = data[at + 1:at + 1 + w * h * 3]
    texels = bytearray()
    for i in range(w * h):
        r, g, b = rgb[i * 3:i * 3 + 3]
        texels += bytes((b, g, r, 255))
    return w, h, bytes(texels)


def write(path, values):
    w = ms.Writer()
    FONT.write(w, values)
    with open(path, "wb") as f:
        f.write(w.stream())


def main(argv):
    if len(argv) == 4 and argv[1] == "write":
        write(argv[3], fixtures()[argv[2]])
        return 0
    if len(argv) == 3 and argv[1] == "dump":
        sys.stdout.write(dump(fixtures()[argv[2]]))
        return 0
    if len(argv) == 4 and argv[1] == "sample":
        w, h, texels = read_ppm(argv[2])
        pg = d3dtx.texture(mName="sample_font", mbHasTextureData=True, mD3DFormat=21, mWidth=w, mHeight=h,
                           mNumMipLevels=1, mTextureDataFormats=[1], image=d3dtx.dds_a8r8g8b8(w, h, texels))
        gs = [[0, [(i % 16) / 16.0, (i % 16 + 1) / 16.0, (i // 16) / 16.0, (i // 16 + 1) / 16.0], 16.0, 16.0]
              for i in range(256)]
        write(argv[3], ["sample", True, 16.0, 0.5, 1.0, gs, [pg]])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
